/*
 * Maps Turkish function names to the engine's canonical names and installs them in a formula
 * registry. Two tables drive everything: kNames holds 131 Turkish/canonical pairs, and kMoreNames
 * holds further pairs, each with a one-line Turkish help text. functionAliasMap expands every
 * Turkish spelling into its variants and builds a lookup map from them once. canonicalizeFormula
 * uses that map to rewrite function names in formula text, leaving quoted sheet names and string
 * literals alone. registerTurkishFunctionNames puts the same names and help into a
 * FunctionRegistry, handling the main table before the further table so that main-table rows win
 * any shared spelling.
 */
#include "locale/function_names.hpp"

#include "locale/function_help.hpp"
#include "locale/text_case.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace telvo::locale {
namespace {

namespace formula = kit::formula;

// Each row is {Turkish spelling, canonical name}, and row order counts. The alias map keeps the
// first row for each spelling, and the Turkish help list follows this order. DOĞRU and YANLIŞ are
// rows here too, so canonicalizeFormula turns DOĞRU( into TRUE(; a bare DOĞRU is not followed by
// "(" and stays as typed.
constexpr std::array<FunctionName, 131> kNames = {{
    {"TOPLA", "SUM"}, {"ETOPLA", "SUMIF"}, {"ÇOKETOPLA", "SUMIFS"}, {"TOPLA.ÇARPIM", "SUMPRODUCT"},
    {"ALTTOPLAM", "SUBTOTAL"}, {"YUVARLA", "ROUND"}, {"YUKARIYUVARLA", "ROUNDUP"}, {"AŞAĞIYUVARLA", "ROUNDDOWN"},
    {"TAVANAYUVARLA", "CEILING"}, {"TABANAYUVARLA", "FLOOR"}, {"NSAT", "TRUNC"}, {"TAMSAYI", "INT"},
    {"MUTLAK", "ABS"}, {"İŞARET", "SIGN"}, {"KUVVET", "POWER"}, {"KAREKÖK", "SQRT"}, {"ÜS", "EXP"}, {"Pİ", "PI"},
    {"S_SAYI_ÜRET", "RAND"}, {"RASTGELEARADA", "RANDBETWEEN"}, {"ÇARPIM", "PRODUCT"}, {"ÇİFT", "EVEN"},
    {"TEK", "ODD"}, {"OBEB", "GCD"}, {"OKEK", "LCM"}, {"ÇARPINIM", "FACT"}, {"ORTALAMA", "AVERAGE"},
    {"ORTALAMAA", "AVERAGEA"}, {"EĞERORTALAMA", "AVERAGEIF"}, {"ÇOKEĞERORTALAMA", "AVERAGEIFS"}, {"MAK", "MAX"},
    {"MAKA", "MAXA"}, {"MİN", "MIN"}, {"MİNA", "MINA"}, {"BAĞ_DEĞ_SAY", "COUNT"}, {"BAĞ_DEĞ_DOLU_SAY", "COUNTA"},
    {"BOŞLUKSAY", "COUNTBLANK"}, {"EĞERSAY", "COUNTIF"}, {"ÇOKEĞERSAY", "COUNTIFS"}, {"BÜYÜK", "LARGE"},
    {"KÜÇÜK", "SMALL"}, {"ORTANCA", "MEDIAN"}, {"ENÇOK_OLAN", "MODE"}, {"STDSAPMA", "STDEV"},
    {"BİRLEŞTİR", "CONCATENATE"}, {"ARALIKBİRLEŞTİR", "CONCAT"}, {"METİNBİRLEŞTİR", "TEXTJOIN"}, {"SOLDAN", "LEFT"},
    {"SAĞDAN", "RIGHT"}, {"PARÇAAL", "MID"}, {"UZUNLUK", "LEN"}, {"BÜYÜKHARF", "UPPER"}, {"KÜÇÜKHARF", "LOWER"},
    {"YAZIM.DÜZENİ", "PROPER"}, {"KIRP", "TRIM"}, {"BUL", "FIND"}, {"MBUL", "SEARCH"}, {"DEĞİŞTİR", "REPLACE"},
    {"YERİNEKOY", "SUBSTITUTE"}, {"YİNELE", "REPT"}, {"DAMGA", "CHAR"}, {"KOD", "CODE"}, {"METNEÇEVİR", "TEXT"},
    {"SAYIYAÇEVİR", "VALUE"}, {"ÖZDEŞ", "EXACT"}, {"BUGÜN", "TODAY"}, {"ŞİMDİ", "NOW"}, {"YIL", "YEAR"},
    {"AY", "MONTH"}, {"GÜN", "DAY"}, {"SAAT", "HOUR"}, {"DAKİKA", "MINUTE"}, {"SANİYE", "SECOND"}, {"TARİH", "DATE"},
    {"ZAMAN", "TIME"}, {"HAFTANINGÜNÜ", "WEEKDAY"}, {"HAFTASAY", "WEEKNUM"}, {"GÜNSAY", "DAYS"},
    {"GÜN360", "DAYS360"}, {"TARİHSAYISI", "DATEVALUE"}, {"ZAMANSAYISI", "TIMEVALUE"}, {"SERİAY", "EOMONTH"},
    {"SERİTARİH", "EDATE"}, {"İŞGÜNÜ", "WORKDAY"}, {"TAMİŞGÜNÜ", "NETWORKDAYS"}, {"ETARİHLİ", "DATEDIF"},
    {"EĞER", "IF"}, {"ÇOKEĞER", "IFS"}, {"EĞERHATA", "IFERROR"}, {"EĞERYOKSA", "IFNA"}, {"VE", "AND"},
    {"YADA", "OR"}, {"DEĞİL", "NOT"}, {"ÖZELVEYA", "XOR"}, {"DOĞRU", "TRUE"}, {"YANLIŞ", "FALSE"},
    {"İLKEŞLEŞEN", "SWITCH"}, {"DÜŞEYARA", "VLOOKUP"}, {"YATAYARA", "HLOOKUP"}, {"ÇAPRAZARA", "XLOOKUP"},
    {"ARA", "LOOKUP"}, {"İNDİS", "INDEX"}, {"KAÇINCI", "MATCH"}, {"KAYDIR", "OFFSET"}, {"DOLAYLI", "INDIRECT"},
    {"SATIR", "ROW"}, {"SÜTUN", "COLUMN"}, {"SATIRSAY", "ROWS"}, {"SÜTUNSAY", "COLUMNS"}, {"ELEMAN", "CHOOSE"},
    {"DEVRİK_DÖNÜŞÜM", "TRANSPOSE"}, {"BENZERSİZ", "UNIQUE"}, {"SIRALA", "SORT"}, {"FİLTRE", "FILTER"},
    {"EBOŞSA", "ISBLANK"}, {"EHATALIYSA", "ISERROR"}, {"EHATA", "ISERR"}, {"EYOKSA", "ISNA"},
    {"ESAYIYSA", "ISNUMBER"}, {"EMETİNSE", "ISTEXT"}, {"EMETİNDEĞİLSE", "ISNONTEXT"}, {"EMANTIKSALSA", "ISLOGICAL"},
    {"ÇİFTMİ", "ISEVEN"}, {"TEKMİ", "ISODD"}, {"DEVRESEL_ÖDEME", "PMT"}, {"GD", "FV"}, {"BD", "PV"}, {"NBD", "NPV"},
    {"İÇ_VERİM_ORANI", "IRR"}, {"FAİZ_ORANI", "RATE"}, {"TAKSİT_SAYISI", "NPER"},
}};

// Turkish Excel's names of further functions, with a one-line Turkish help
// each. They follow the main table: its rows win any shared spelling.
constexpr MoreFunctionName kMoreNames[] = {
    {"TOPLAMA", "AGGREGATE", "Hataları, gizli satırları veya iç içe alt toplamları dışarıda bırakarak bir toplama işlevi uygular"},
    {"ÇAPRAZEŞLEŞTİR", "XMATCH", "Bir değerin satır veya sütundaki konumunu verir"},
    {"ÖNCEKİMETİN", "TEXTBEFORE", "Metinde sınırlayıcıdan önce gelen kısmı verir"},
    {"SONRAKİMETİN", "TEXTAFTER", "Metinde sınırlayıcıdan sonra gelen kısmı verir"},
    {"METİNBÖL", "TEXTSPLIT", "Metni sınırlayıcılarla satır ve sütunlara böler"},
    {"SAYIDÜZENLE", "FIXED", "Sayıyı belirli sayıda ondalıkla metne çevirir"},
    {"LİRA", "DOLLAR", "Sayıyı para birimi biçiminde metne çevirir"},
    {"SAYIDEĞERİ", "NUMBERVALUE", "Metni, verilen ayırıcılara göre sayıya çevirir"},
    {"TÜR", "TYPE", "Değerin türünü sayı olarak verir"},
    {"İŞGÜNÜ.ULUSL", "WORKDAY.INTL", "Seçilen hafta sonu günleriyle, belirtilen iş günü sayısı sonraki tarihi verir"},
    {"TAMİŞGÜNÜ.ULUSL", "NETWORKDAYS.INTL", "Seçilen hafta sonu günleriyle iki tarih arasındaki iş günü sayısını verir"},
    {"RASGDİZİ", "RANDARRAY", "Rastgele sayılardan oluşan bir dizi verir"},
    {"ENÇOK_OLAN.ÇOK", "MODE.MULT", "En sık geçen değerlerin hepsini dikey bir dizi olarak verir"},
    {"ENÇOK_OLAN.TEK", "MODE.SNGL", "En sık geçen değeri verir"},
    {"DÖRTTEBİRLİK", "QUARTILE", "Veri kümesinin dörttebirliğini verir"},
    {"DÖRTTEBİRLİK.DHL", "QUARTILE.INC", "Veri kümesinin dörttebirliğini verir (0 ve 4 dahil)"},
    {"DÖRTTEBİRLİK.HRC", "QUARTILE.EXC", "Veri kümesinin dörttebirliğini verir (uçlar hariç)"},
    {"YÜZDEBİRLİK", "PERCENTILE", "Aralıktaki değerlerin k. yüzdebirliğini verir"},
    {"YÜZDEBİRLİK.DHL", "PERCENTILE.INC", "Aralıktaki değerlerin k. yüzdebirliğini verir (0 ve 1 dahil)"},
    {"YÜZDEBİRLİK.HRC", "PERCENTILE.EXC", "Aralıktaki değerlerin k. yüzdebirliğini verir (0 ve 1 hariç)"},
    {"RANK.ORT", "RANK.AVG", "Sayının listedeki sırasını verir; eşit değerler ortalama sırayı alır"},
    {"RANK.EŞİT", "RANK.EQ", "Sayının listedeki sırasını verir; eşit değerler en üst sırayı alır"},
    {"NORM.DAĞ", "NORM.DIST", "Normal dağılımı verir"},
    {"NORM.TERS", "NORM.INV", "Normal birikimli dağılımın tersini verir"},
    {"NORM.S.DAĞ", "NORM.S.DIST", "Standart normal dağılımı verir"},
    {"NORM.S.TERS", "NORM.S.INV", "Standart normal birikimli dağılımın tersini verir"},
    {"T.DAĞ", "T.DIST", "Student t dağılımının sol kuyruğunu verir"},
    {"T.DAĞ.SAĞK", "T.DIST.RT", "Student t dağılımının sağ kuyruğunu verir"},
    {"T.DAĞ.2K", "T.DIST.2T", "Student t dağılımının iki kuyruklu olasılığını verir"},
    {"T.TERS", "T.INV", "Student t dağılımının sol kuyruklu tersini verir"},
    {"T.TERS.2K", "T.INV.2T", "Student t dağılımının iki kuyruklu tersini verir"},
    {"KİKARE.DAĞ", "CHISQ.DIST", "Kikare dağılımını verir"},
    {"KİKARE.DAĞ.SAĞK", "CHISQ.DIST.RT", "Kikare dağılımının sağ kuyruklu olasılığını verir"},
    {"KİKARE.TERS", "CHISQ.INV", "Kikare dağılımının sol kuyruklu olasılığının tersini verir"},
    {"KİKARE.TERS.SAĞK", "CHISQ.INV.RT", "Kikare dağılımının sağ kuyruklu olasılığının tersini verir"},
    {"F.DAĞ", "F.DIST", "F olasılık dağılımını verir"},
    {"F.DAĞ.SAĞK", "F.DIST.RT", "F olasılık dağılımının sağ kuyruğunu verir"},
    {"F.TERS", "F.INV", "F olasılık dağılımının tersini verir"},
    {"F.TERS.SAĞK", "F.INV.RT", "F olasılık dağılımının sağ kuyruklu tersini verir"},
    {"BİNOM.DAĞ", "BINOM.DIST", "Tek terimli binom dağılımı olasılığını verir"},
    {"POISSON.DAĞ", "POISSON.DIST", "Poisson dağılımını verir"},
    {"ÜSTEL.DAĞ", "EXPON.DIST", "Üstel dağılımı verir"},
    {"GAMA.DAĞ", "GAMMA.DIST", "Gama dağılımını verir"},
    {"GAMA.TERS", "GAMMA.INV", "Gama birikimli dağılımının tersini verir"},
    {"BETA.DAĞ", "BETA.DIST", "Beta birikimli dağılım işlevini verir"},
    {"BETA.TERS", "BETA.INV", "Beta birikimli dağılım işlevinin tersini verir"},
    {"LOGNORM.DAĞ", "LOGNORM.DIST", "Lognormal dağılımı verir"},
    {"LOGNORM.TERS", "LOGNORM.INV", "Lognormal birikimli dağılımın tersini verir"},
    {"WEIBULL.DAĞ", "WEIBULL.DIST", "Weibull dağılımını verir"},
    {"GÜVENİLİRLİK.NORM", "CONFIDENCE.NORM", "Normal dağılımla bir popülasyon ortalamasının güvenilirlik aralığını verir"},
    {"GÜVENİLİRLİK.T", "CONFIDENCE.T", "t dağılımıyla bir popülasyon ortalamasının güvenilirlik aralığını verir"},
    {"STANDARTLAŞTIRMA", "STANDARDIZE", "Normalleştirilmiş bir değer verir"},
    {"GAMALN", "GAMMALN", "Gama işlevinin doğal logaritmasını verir"},
    {"GEOORT", "GEOMEAN", "Geometrik ortalamayı verir"},
    {"HARORT", "HARMEAN", "Harmonik ortalamayı verir"},
    {"ORTSAP", "AVEDEV", "Veri noktalarının ortalamadan mutlak sapmalarının ortalamasını verir"},
    {"SAPKARE", "DEVSQ", "Sapmaların karelerinin toplamını verir"},
    {"ÇARPIKLIK", "SKEW", "Bir dağılımın çarpıklığını verir"},
    {"BASIKLIK", "KURT", "Bir veri kümesinin basıklığını verir"},
    {"KORELASYON", "CORREL", "İki veri kümesi arasındaki bağıntı katsayısını verir"},
    {"EĞİM", "SLOPE", "Doğrusal regresyon çizgisinin eğimini verir"},
    {"KESMENOKTASI", "INTERCEPT", "Doğrusal regresyon çizgisinin kesişme noktasını verir"},
    {"RKARE", "RSQ", "Pearson çarpım moment korelasyon katsayısının karesini verir"},
    {"KOVARYANS.P", "COVARIANCE.P", "Popülasyon kovaryansını verir"},
    {"KOVARYANS.S", "COVARIANCE.S", "Örnek kovaryansını verir"},
    {"TAHMİN", "FORECAST", "Doğrusal eğilim boyunca bir değer verir"},
    {"TAHMİN.DOĞRUSAL", "FORECAST.LINEAR", "Doğrusal eğilim boyunca bir değer verir"},
    {"PERMÜTASYON", "PERMUT", "Belirli sayıda nesne için permütasyon sayısını verir"},
    {"BİTVE", "BITAND", "İki sayının bit tabanlı VE sonucunu verir"},
    {"BİTVEYA", "BITOR", "İki sayının bit tabanlı VEYA sonucunu verir"},
    {"BİTÖZELVEYA", "BITXOR", "İki sayının bit tabanlı özel VEYA sonucunu verir"},
    {"BİTSOLAKAYDIR", "BITLSHIFT", "Sayıyı belirtilen bit kadar sola kaydırır"},
    {"BİTSAĞAKAYDIR", "BITRSHIFT", "Sayıyı belirtilen bit kadar sağa kaydırır"},
    {"ÇEVİR", "CONVERT", "Sayıyı bir ölçü biriminden ötekine dönüştürür"},
    {"BESINIR", "GESTEP", "Sayı eşik değerinden büyük veya eşitse 1 verir"},
    {"ANBD", "XNPV", "Tarihli nakit akışlarının net bugünkü değerini verir"},
    {"AİÇVERİMORANI", "XIRR", "Tarihli nakit akışlarının iç verim oranını verir"},
    {"FAİZTUTARI", "IPMT", "Belirli bir dönemde ödenen faiz tutarını verir"},
    {"ANA_PARA_ÖDEMESİ", "PPMT", "Belirli bir dönemde ödenen anaparayı verir"},
    {"TOP.ÖDENEN.FAİZ", "CUMIPMT", "İki dönem arasında ödenen toplam faizi verir"},
    {"TOP.ANA.PARA", "CUMPRINC", "İki dönem arasında ödenen toplam anaparayı verir"},
    {"ETKİN", "EFFECT", "Yıllık efektif faiz oranını verir"},
    {"NOMİNAL", "NOMINAL", "Yıllık nominal faiz oranını verir"},
    {"DA", "SLN", "Bir dönem için doğrusal amortismanı verir"},
    {"YAT", "SYD", "Yıllık amortismanı, yılların toplamı yöntemiyle verir"},
    {"ÇAM", "DDB", "Çift azalan bakiye yöntemiyle amortismanı verir"},
    {"AZALANBAKİYE", "DB", "Sabit azalan bakiye yöntemiyle amortismanı verir"},
    {"UNICODEKARAKTERİ", "UNICHAR", "Sayının gösterdiği Unicode karakterini verir"},
    {"TEMİZ", "CLEAN", "Metinden yazdırılamayan karakterleri kaldırır"},
    {"KYUVARLA", "MROUND", "Sayıyı istenen katına yuvarlar"},
    {"TOPKARE", "SUMSQ", "Bağımsız değişkenlerin karelerinin toplamını verir"},
    {"BÖLÜM", "QUOTIENT", "Bölmenin tamsayı kısmını verir"},
    {"KOMBİNASYON", "COMBIN", "Belirli sayıda nesne için kombinasyon sayısını verir"},
    {"KOMBİNASYONA", "COMBINA", "Yinelemeli kombinasyon sayısını verir"},
    {"ÇİFTFAKTÖR", "FACTDOUBLE", "Sayının çift faktöriyelini verir"},
    {"KAREKÖKPİ", "SQRTPI", "Sayının pi ile çarpımının karekökünü verir"},
    {"TABAN", "BASE", "Sayıyı verilen tabanda metne çevirir"},
    {"ONDALIK", "DECIMAL", "Verilen tabandaki metni ondalık sayıya çevirir"},
    {"ROMEN", "ROMAN", "Sayıyı Roma rakamlarıyla metne çevirir"},
    {"ARAP", "ARABIC", "Roma rakamını sayıya çevirir"},
    {"RADYAN", "RADIANS", "Dereceyi radyana çevirir"},
    {"DERECE", "DEGREES", "Radyanı dereceye çevirir"},
    {"TOPX2EY2", "SUMX2MY2", "İki dizideki karşılık gelen değerlerin kareleri farkının toplamını verir"},
    {"SÜTUNSEÇ", "CHOOSECOLS", "Dizinin seçilen sütunlarını verir"},
    {"SATIRSEÇ", "CHOOSEROWS", "Dizinin seçilen satırlarını verir"},
    {"AL", "TAKE", "Dizinin başından veya sonundan satır ya da sütun alır"},
    {"BIRAK", "DROP", "Dizinin başından veya sonundan satır ya da sütun bırakır"},
    {"GENİŞLET", "EXPAND", "Diziyi belirtilen boyuta genişletir"},
    {"DÜŞEYYIĞ", "VSTACK", "Dizileri alt alta ekler"},
    {"YATAYYIĞ", "HSTACK", "Dizileri yan yana ekler"},
    {"SÜTUNA", "TOCOL", "Diziyi tek bir sütun olarak verir"},
    {"SATIRA", "TOROW", "Diziyi tek bir satır olarak verir"},
    {"SATIRSAR", "WRAPROWS", "Satır veya sütunu satırlara sarar"},
    {"SÜTUNSAR", "WRAPCOLS", "Satır veya sütunu sütunlara sarar"},
    {"KIRPORTALAMA", "TRIMMEAN", "Veri kümesinin iç kısmının ortalamasını verir"},
    {"YÜZDERANK", "PERCENTRANK", "Bir değerin veri kümesindeki yüzde sırasını verir"},
    {"YÜZDERANK.DHL", "PERCENTRANK.INC", "Bir değerin veri kümesindeki yüzde sırasını verir (0 ve 1 dahil)"},
    {"YÜZDERANK.HRC", "PERCENTRANK.EXC", "Bir değerin veri kümesindeki yüzde sırasını verir (0 ve 1 hariç)"},
    {"DÇARP", "MMULT", "İki dizinin matris çarpımını verir"},
    {"DETERMİNANT", "MDETERM", "Bir dizinin matris determinantını verir"},
    {"DİZEY_TERS", "MINVERSE", "Bir dizinin ters matrisini verir"},
    {"BİRİMMATRİS", "MUNIT", "Belirtilen boyutta birim matris verir"},
    {"D_İÇ_VERİM_ORANI", "MIRR", "Değiştirilmiş iç verim oranını verir"},
    {"GDPROGRAM", "FVSCHEDULE", "Bir dizi faiz oranı uygulandıktan sonraki gelecek değeri verir"},
    {"YILORAN", "YEARFRAC", "İki tarih arasındaki gün sayısının yıla oranını verir"},
    {"VARSA", "VARPA", "Metin ve mantıksal değerleri de sayarak popülasyon varyansını verir"},
    {"STDSAPMASA", "STDEVPA", "Metin ve mantıksal değerleri de sayarak popülasyon standart sapmasını verir"},
    {"STDSAPMAA", "STDEVA", "Metin ve mantıksal değerleri de sayarak örnek standart sapmasını verir"},
    {"STDSAPMA.S", "STDEV.S", "Örneğe dayanarak standart sapmayı verir"},
    {"STDSAPMA.P", "STDEV.P", "Popülasyonun tamamına dayanarak standart sapmayı verir"},
    {"STDSAPMAS", "STDEVP", "Popülasyonun tamamına dayanarak standart sapmayı verir"},
    {"VARS", "VARP", "Popülasyonun tamamına dayanarak varyansı verir"},
    {"ÇOKEĞERMAK", "MAXIFS", "Ölçütleri karşılayan hücrelerdeki en büyük değeri verir"},
    {"ÇOKEĞERMİN", "MINIFS", "Ölçütleri karşılayan hücrelerdeki en küçük değeri verir"},
    {"SIRALAÖLÇÜT", "SORTBY", "Bir aralığı başka bir aralığın değerlerine göre sıralar"},
    {"SIRALI", "SEQUENCE", "Ardışık sayılardan oluşan bir dizi verir"},
    {"ISOHAFTASAY", "ISOWEEKNUM", "Tarihin ISO hafta numarasını verir"},
    {"HATA.TİPİ", "ERROR.TYPE", "Hata türüne karşılık gelen sayıyı verir"},
    {"YOKSAY", "NA", "#YOK hata değerini verir"},
    {"EREFSE", "ISREF", "Değer bir başvuruysa DOĞRU verir"},
    {"ALANSAY", "AREAS", "Bir başvurudaki alanların sayısını verir"},
    {"EFORMÜLSE", "ISFORMULA", "Hücre bir formül içeriyorsa DOĞRU verir"},
    {"ADRES", "ADDRESS", "Satır ve sütun numarasından hücre başvurusunu metin olarak verir"},
    {"TAVANAYUVARLA.MATEMATİK", "CEILING.MATH", "Sayıyı en yakın tamsayıya veya anlamlı değerin katına yukarı yuvarlar"},
    {"TABANAYUVARLA.MATEMATİK", "FLOOR.MATH", "Sayıyı en yakın tamsayıya veya anlamlı değerin katına aşağı yuvarlar"},
    {"TAVANAYUVARLA.DUYARLI", "CEILING.PRECISE", "Sayıyı işaretinden bağımsız olarak anlamlı değerin katına yukarı yuvarlar"},
    {"ISO.TAVAN", "ISO.CEILING", "Sayıyı işaretinden bağımsız olarak anlamlı değerin katına yukarı yuvarlar"},
    {"TABANAYUVARLA.DUYARLI", "FLOOR.PRECISE", "Sayıyı işaretinden bağımsız olarak anlamlı değerin katına aşağı yuvarlar"},
    {"ÇOKTERİMLİ", "MULTINOMIAL", "Sayılar kümesinin çok terimlisini verir"},
    {"SERİTOPLA", "SERIESSUM", "Bir kuvvet serisinin toplamını verir"},
    {"HİPERGEOM.DAĞ", "HYPGEOM.DIST", "Hipergeometrik dağılımı verir"},
    {"NEGBİNOM.DAĞ", "NEGBINOM.DIST", "Negatif binom dağılımını verir"},
    {"BİNOM.TERS", "BINOM.INV", "Birikimli binom dağılımının ölçüte ulaştığı en küçük değeri verir"},
    {"BİNOM.DAĞ.ARALIK", "BINOM.DIST.RANGE", "Binom dağılımıyla bir deneme sonucu aralığının olasılığını verir"},
    {"SIKLIK", "FREQUENCY", "Değerlerin aralıklara düşme sıklığını dikey bir dizi olarak verir"},
    {"KİKARE.TEST", "CHISQ.TEST", "Bağımsızlık sınamasının sonucunu verir"},
    {"OLASILIK", "PROB", "Aralıktaki değerlerin iki sınır arasında olma olasılığını verir"},
    {"PSÜRE", "PDURATION", "Yatırımın belirtilen değere ulaşması için gereken dönem sayısını verir"},
    {"LİRAON", "DOLLARDE", "Kesir olarak yazılmış fiyatı ondalık sayıya çevirir"},
    {"LİRAKES", "DOLLARFR", "Ondalık sayı olarak yazılmış fiyatı kesre çevirir"},
    {"TOPX2AY2", "SUMX2PY2", "İki dizideki karşılık gelen değerlerin karelerinin toplamının toplamını verir"},
    {"TOPXEY2", "SUMXMY2", "İki dizideki karşılık gelen değerlerin farklarının karelerinin toplamını verir"},
    {"ACOS", "ACOS", "Sayının ark kosinüsünü radyan olarak verir"},
    {"ACOSH", "ACOSH", "Sayının ters hiperbolik kosinüsünü verir"},
    {"ASİN", "ASIN", "Sayının ark sinüsünü radyan olarak verir"},
    {"ASİNH", "ASINH", "Sayının ters hiperbolik sinüsünü verir"},
    {"ATAN", "ATAN", "Sayının ark tanjantını radyan olarak verir"},
    {"ATAN2", "ATAN2", "Verilen x ve y koordinatlarının ark tanjantını verir"},
    {"ATANH", "ATANH", "Sayının ters hiperbolik tanjantını verir"},
    {"COS", "COS", "Açının (radyan) kosinüsünü verir"},
    {"COSH", "COSH", "Sayının hiperbolik kosinüsünü verir"},
    {"COT", "COT", "Açının (radyan) kotanjantını verir"},
    {"CSC", "CSC", "Açının (radyan) kosekantını verir"},
    {"SEC", "SEC", "Açının (radyan) sekantını verir"},
    {"SİN", "SIN", "Açının (radyan) sinüsünü verir"},
    {"SİNH", "SINH", "Sayının hiperbolik sinüsünü verir"},
    {"TAN", "TAN", "Açının (radyan) tanjantını verir"},
    {"TANH", "TANH", "Sayının hiperbolik tanjantını verir"},
    {"LN", "LN", "Sayının doğal logaritmasını verir"},
    {"LOG", "LOG", "Sayının belirtilen tabandaki logaritmasını verir"},
    {"LOG10", "LOG10", "Sayının 10 tabanındaki logaritmasını verir"},
    {"MOD", "MOD", "Bölme işleminden kalanı verir"},
    {"S", "N", "Değeri sayıya çevirir"},
    {"M", "T", "Değer metinse metni, değilse boş metni verir"},
    {"UNICODE", "UNICODE", "Metnin ilk karakterinin Unicode kod noktasını verir"},
    {"DELTA", "DELTA", "İki değerin eşit olup olmadığını sınar (eşitse 1)"},
    {"HATAİŞLEV", "ERF", "Hata işlevini verir"},
    {"HATAİŞLEV.DUYARLI", "ERF.PRECISE", "Hata işlevini verir"},
    {"TÜMHATAİŞLEV", "ERFC", "Tümleyici hata işlevini verir"},
    {"TÜMHATAİŞLEV.DUYARLI", "ERFC.PRECISE", "Tümleyici hata işlevini verir"},
    {"GAMA", "GAMMA", "Gama işlevinin değerini verir"},
    {"GAMALN.DUYARLI", "GAMMALN.PRECISE", "Gama işlevinin doğal logaritmasını verir"},
    {"GAUSS", "GAUSS", "Standart normal dağılımda ortalama ile ortalamadan z standart sapma uzaklık arasındaki olasılığı verir"},
    {"PHI", "PHI", "Standart normal dağılımın yoğunluk işlevinin değerini verir"},
    {"FISHER", "FISHER", "Fisher dönüşümünü verir"},
    {"FISHERTERS", "FISHERINV", "Fisher dönüşümünün tersini verir"},
    {"PEARSON", "PEARSON", "Pearson çarpım moment korelasyon katsayısını verir"},
    {"KOVARYANS", "COVAR", "Kovaryansı, eşleşen veri çiftlerinin sapmalarının çarpımlarının ortalamasını verir"},
    {"GÜVENİRLİK", "CONFIDENCE", "Normal dağılım kullanarak bir popülasyon ortalamasının güvenirlik aralığını verir"},
    {"BİNOMDAĞ", "BINOMDIST", "Tek terimli binom dağılımı olasılığını verir"},
    {"KRİTİKBİNOM", "CRITBINOM", "Birikimli binom dağılımının ölçüt değerinden büyük ya da ona eşit olduğu en küçük değeri verir"},
    {"ÜSTELDAĞ", "EXPONDIST", "Üstel dağılımı verir"},
    {"NORMDAĞ", "NORMDIST", "Normal birikimli dağılımı verir"},
    {"NORMTERS", "NORMINV", "Normal birikimli dağılımın tersini verir"},
    {"NORMSDAĞ", "NORMSDIST", "Standart normal birikimli dağılımı verir"},
    {"NORMSTERS", "NORMSINV", "Standart normal birikimli dağılımın tersini verir"},
    {"POISSON", "POISSON", "Poisson dağılımını verir"},
    {"F.TEST", "F.TEST", "F sınamasının sonucunu verir"},
    {"T.TEST", "T.TEST", "Student t sınamasıyla ilişkili olasılığı verir"},
    {"Z.TEST", "Z.TEST", "z sınamasının tek kuyruklu olasılık değerini verir"},
    {"RANK", "RANK", "Sayının listedeki sırasını verir"},
    {"VAR", "VAR", "Örneğe dayanarak varyansı tahmin eder"},
    {"VAR.S", "VAR.S", "Örneğe dayanarak varyansı tahmin eder (metin ve mantıksal değerler dışarıda)"},
    {"VAR.P", "VAR.P", "Tüm popülasyona dayanarak varyansı hesaplar"},
    {"VARA", "VARA", "Mantıksal değerler ve metin dahil, örneğe dayanarak varyansı tahmin eder"},
    {"ISPMT", "ISPMT", "Yatırımın belirli bir döneminde ödenen faizi verir"},
    {"GERÇEKLEŞENYATIRIMGETİRİSİ", "RRI", "Yatırımın büyümesine eşdeğer faiz oranını verir"},
    {"FORMÜLMETNİ", "FORMULATEXT", "Verilen başvurudaki formülü metin olarak verir"},
    {"SAYFA", "SHEET", "Başvurulan sayfanın sayfa numarasını verir"},
    {"SAYFALAR", "SHEETS", "Başvurudaki sayfa sayısını verir"},
    {"İKİLİONDALIK", "BIN2DEC", "İkili sayıyı ondalık sayıya çevirir"},
    {"İKİLİONALTIY", "BIN2HEX", "İkili sayıyı onaltılı sayıya çevirir"},
    {"İKİLİSEKİZLİ", "BIN2OCT", "İkili sayıyı sekizli sayıya çevirir"},
    {"ONDALIKİKİLİ", "DEC2BIN", "Ondalık sayıyı ikili sayıya çevirir"},
    {"ONDALIKONALTIY", "DEC2HEX", "Ondalık sayıyı onaltılı sayıya çevirir"},
    {"ONDALIKSEKİZLİ", "DEC2OCT", "Ondalık sayıyı sekizli sayıya çevirir"},
    {"ONALTIYİKİLİ", "HEX2BIN", "Onaltılı sayıyı ikili sayıya çevirir"},
    {"ONALTIYONDALIK", "HEX2DEC", "Onaltılı sayıyı ondalık sayıya çevirir"},
    {"ONALTIYSEKİZLİ", "HEX2OCT", "Onaltılı sayıyı sekizli sayıya çevirir"},
    {"SEKİZLİİKİLİ", "OCT2BIN", "Sekizli sayıyı ikili sayıya çevirir"},
    {"SEKİZLİONDALIK", "OCT2DEC", "Sekizli sayıyı ondalık sayıya çevirir"},
    {"SEKİZLİONALTIY", "OCT2HEX", "Sekizli sayıyı onaltılı sayıya çevirir"},
    {"LAMBDA", "LAMBDA", "Formülün içinde parametreli bir hesaplama tanımlar"},
    {"MAP", "MAP", "Dizilerin her öğesine bir LAMBDA uygulayarak yeni bir dizi verir"},
    {"REDUCE", "REDUCE", "Bir LAMBDA'yı her öğeye uygulayıp biriken değeri verir"},
    {"SCAN", "SCAN", "Bir LAMBDA'yı her öğeye uygulayıp ara değerlerin dizisini verir"},
    {"BYROW", "BYROW", "Her satıra bir LAMBDA uygulayıp sonuçları sütun olarak verir"},
    {"BYCOL", "BYCOL", "Her sütuna bir LAMBDA uygulayıp sonuçları satır olarak verir"},
    {"MAKEARRAY", "MAKEARRAY", "Satır ve sütun numaralarına bir LAMBDA uygulayarak dizi oluşturur"},
};

// Includes digits and "." as well as letters. That lets dotted names such as TOPLA.ÇARPIM scan as
// a single token, but it also means cell references and decimals like A1 or 1.5 scan as tokens;
// those are copied unchanged because only a token followed by "(" is looked up.
bool isAsciiNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// The Turkish letters a function name may contain besides ASCII.
constexpr std::array<std::string_view, 12> kTurkishNameLetters = {
    "Ç", "Ğ", "İ", "Ö", "Ş", "Ü", "ç", "ğ", "ı", "ö", "ş", "ü",
};

// Length of the name character at `p`, or 0.
std::size_t nameCharLength(std::string_view s, std::size_t p) {
  // Precondition: p < s.size(), because s[p] is read without a bounds check.
  if (isAsciiNameChar(s[p])) return 1;
  // Compares whole UTF-8 byte sequences. substr clamps at the end of s, so a sequence cut short by
  // the end of the text simply fails to match. Any other non-ASCII byte gives 0 and ends the name.
  for (std::string_view letter : kTurkishNameLetters) {
    if (s.substr(p, letter.size()) == letter) return letter.size();
  }
  return 0;
}

// For every position k, where a scan for a closing quote that starts at k
// stops: the first quote from k on that is not doubled ('' is an escaped
// quote), or npos. One pass from the right, so that a text of many quotes
// costs no more than a text of few.
std::vector<std::size_t> closingQuotes(std::string_view s) {
  // Two extra slots let close[k + 1] and close[k + 2] be read for the last positions; the slots at
  // s.size() and s.size() + 1 stay npos. Example for s = a''b' (indices 0 to 4): close[4] = 4 and
  // close[3] = 4. close[2] = 2, because the quote at 2 is followed by b. close[1] = close[3] = 4,
  // because the pair at 1 and 2 is skipped. close[0] = 4.
  std::vector<std::size_t> close(s.size() + 2, std::string_view::npos);
  // Counts down from s.size() - 1 to 0. The k-- > 0 test keeps the unsigned index from wrapping
  // below zero.
  for (std::size_t k = s.size(); k-- > 0;) {
    if (s[k] != '\'') {
      close[k] = close[k + 1];
    } else if (k + 1 < s.size() && s[k + 1] == '\'') {
      // A doubled quote jumps both characters, so the scan continues at k + 2, just past the pair.
      close[k] = close[k + 2];
    } else {
      close[k] = k;
    }
  }
  return close;
}

// The end of the quoted sheet name starting at `p` (just past its "!"), or
// npos when the quote does not close or is not followed by "!".
std::size_t quotedSheetEnd(std::string_view s, const std::vector<std::size_t>& close, std::size_t p) {
  // p is the opening quote, so the scan starts at the first character inside the name. p + 1 is at
  // most s.size(), which stays inside the vector. Example: for 'Q1'!A1 with p = 0, close[1] = 3
  // and s[4] is "!", so the function returns 5, the position of A.
  const std::size_t i = close[p + 1];
  if (i == std::string_view::npos) return i;
  // A closing quote at the very end of the text, or one followed by anything other than "!", means
  // this is not a sheet name.
  return (i + 1 < s.size() && s[i + 1] == '!') ? i + 2 : std::string_view::npos;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run of the program.
std::span<const FunctionName> turkishFunctionNames() { return kNames; }

std::span<const MoreFunctionName> moreTurkishFunctionNames() { return kMoreNames; }

// Returns up to three distinct spellings: the typed one first, then the results of undotCapitalI
// and foldTurkishCapitals. A result equal to an earlier entry is dropped, so the list may hold
// one, two or three names.
std::vector<std::string> nameVariants(std::string_view turkish) {
  std::vector<std::string> out;
  // Each candidate is a fresh std::string, so it can be moved into out.
  for (std::string v : {std::string(turkish), undotCapitalI(turkish), foldTurkishCapitals(turkish)}) {
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(std::move(v));
  }
  return out;
}

// Built once, on the first call, by a function-local static. C++ makes that initialisation happen
// exactly once even when threads race. Later calls return the same map.
const std::unordered_map<std::string, std::string>& functionAliasMap() {
  static const auto map = [] {
    std::unordered_map<std::string, std::string> m;
    for (const FunctionName& row : kNames) {
      // try_emplace never overwrites an existing key. The first row to produce a spelling
      // therefore keeps it: every kNames row beats every kMoreNames row, and within a table the
      // earlier row wins.
      for (std::string& v : nameVariants(row.turkish)) m.try_emplace(std::move(v), row.canonical);
    }
    for (const MoreFunctionName& row : kMoreNames) {
      for (std::string& v : nameVariants(row.turkish)) m.try_emplace(std::move(v), row.canonical);
    }
    return m;
  }();
  return map;
}

// Returns formula with each function name, meaning a run of name characters directly followed by
// "(", replaced by its canonical name. Everything else is copied byte for byte. A space between
// the name and "(" prevents replacement, and an unknown name is kept as typed.
std::string canonicalizeFormula(std::string_view formula) {
  const auto& aliases = functionAliasMap();
  std::string out;
  out.reserve(formula.size());
  // Computed once for the whole text, so each quoted-sheet check below is a single table lookup
  // instead of a fresh scan.
  const std::vector<std::size_t> close = closingQuotes(formula);
  std::size_t i = 0;
  while (i < formula.size()) {
    // A quoted sheet name is copied as it is: 'YIL(2024)'!A1 must keep its name.
    if (formula[i] == '\'') {
      // When the quote does not open a sheet name followed by "!", control falls through. A quote
      // is neither "\"" nor a name character, so the single-character branch below copies it and
      // scanning continues right after it.
      if (std::size_t end = quotedSheetEnd(formula, close, i); end != std::string_view::npos) {
        out.append(formula.substr(i, end - i));
        i = end;
        continue;
      }
    }
    // A string literal is copied verbatim, so a function-like word inside quotes is never renamed.
    // Doubled "" is an escaped quote and does not end the literal. An unterminated literal runs to
    // the end of the formula.
    if (formula[i] == '"') {
      std::size_t j = i + 1;
      while (j < formula.size()) {
        if (formula[j] == '"') {
          if (j + 1 < formula.size() && formula[j + 1] == '"') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      out.append(formula.substr(i, j - i));
      i = j;
      continue;
    }
    // Collects the longest run of name characters starting at i; ASCII characters count one byte
    // each and Turkish letters count their full byte length.
    std::size_t j = i;
    while (j < formula.size()) {
      std::size_t n = nameCharLength(formula, j);
      if (n == 0) break;
      j += n;
    }
    // No name character at i: copy one byte and move on. Operators, digits after other characters,
    // and the bytes of other non-ASCII letters all pass through here one byte at a time.
    if (j == i) {
      out += formula[i++];
      continue;
    }
    std::string_view name = formula.substr(i, j - i);
    std::string_view replacement = name;
    // Only a token directly followed by "(" counts as a function call. The map keys are the
    // upper-case table spellings and their variants. The Turkish upper-casing is tried first and
    // plain upper-casing second, and the first hit supplies the canonical name.
    if (j < formula.size() && formula[j] == '(') {
      auto it = aliases.find(turkishUpper(name));
      if (it == aliases.end()) it = aliases.find(plainUpper(name));
      if (it != aliases.end()) replacement = it->second;
    }
    // replacement is either the original token or a view of a canonical name stored in the tables,
    // which outlive this call, so appending it is valid.
    out.append(replacement);
    i = j;
  }
  return out;
}

// Returns false and registers nothing, and does not call the hook, when the registry has no SUM.
// Otherwise beforeAliases, if set, runs before any description or alias is added, and the function
// returns true.
bool registerTurkishFunctionNames(formula::FunctionRegistry& registry, const BeforeAliasesHook& beforeAliases) {
  if (!registry.has("SUM")) return false;
  if (beforeAliases) beforeAliases(registry);

  // The Turkish help replaces the engine's own texts of the canonical functions.
  std::vector<formula::FunctionHelp> canonicalHelp;
  // A Turkish help entry is used only when the registry describes or has its canonical function.
  // withEngineDetails merges the engine's category and parameter keys into it; own may be null
  // here.
  for (const formula::FunctionHelp& help : turkishFunctionHelp()) {
    const formula::FunctionHelp* own = registry.description(help.name);
    if (!own && !registry.has(help.name)) continue;
    canonicalHelp.push_back(withEngineDetails(help, own));
  }
  // registerDescriptions is called only when at least one entry was built.
  if (!canonicalHelp.empty()) registry.registerDescriptions(std::move(canonicalHelp));

  std::vector<formula::FunctionHelp> copies;
  // Main table: rows whose canonical function the registry lacks are skipped entirely, so they get
  // neither aliases nor help.
  for (const FunctionName& row : kNames) {
    if (!registry.has(row.canonical)) continue;
    // The typed spelling is always registered as an alias, even when the registry already knows
    // that name. A variant spelling is registered only when it is not already a name in the
    // registry.
    for (const std::string& v : nameVariants(row.turkish)) {
      // Folded spellings of PI, MIN and MINA are the canonical names themselves.
      if (v == row.turkish || !registry.has(v)) registry.registerAlias(v, row.canonical);
    }
    // Read after the Turkish help was registered above, so the copy carries the registry's current
    // description of the canonical function. The copy is stored under the Turkish name, and its
    // abstract gains the canonical name: TOPLA's abstract ends with " (SUM)".
    if (const formula::FunctionHelp* help = registry.description(row.canonical)) {
      formula::FunctionHelp copy = *help;
      copy.name = std::string(row.turkish);
      copy.abstract = help->abstract + " (" + std::string(row.canonical) + ")";
      copies.push_back(std::move(copy));
    }
  }
  // All Turkish-name copies go in as one batch.
  if (!copies.empty()) registry.registerDescriptions(std::move(copies));

  // The further names: aliases as above, and the Turkish line as the help of
  // both the canonical function and its Turkish name.
  std::vector<formula::FunctionHelp> more;
  // Further names: these are handled after the main table, so any alias the main table registered
  // counts as taken here.
  for (const MoreFunctionName& row : kMoreNames) {
    if (!registry.has(row.canonical)) continue;
    // A name some other executor already answers to is left to it.
    for (const std::string& v : nameVariants(row.turkish)) {
      // Unlike the main table, even the typed spelling is skipped when the registry already has
      // it. For a row such as ACOS/ACOS, the registry has ACOS, so no alias is added.
      if (!registry.has(v)) registry.registerAlias(v, row.canonical);
    }
    const formula::FunctionHelp* own = registry.description(row.canonical);
    // With no engine description, this builds a stub named after the canonical function with all
    // other fields empty. Its category is empty, so the next line skips it.
    formula::FunctionHelp help = own ? *own : formula::FunctionHelp{std::string(row.canonical), "", "", "", {}};
    // Only functions the engine describes, with a category other than empty or "user", get the
    // Turkish line as their help.
    if (help.category.empty() || help.category == "user") continue;  // not one of the engine's own
    // The description is the Turkish line with a trailing period; the abstract is the same line
    // without one.
    help.description = std::string(row.abstract) + ".";
    help.abstract = std::string(row.abstract);
    // The copy is taken before help is moved into more, so both entries start from the same text.
    formula::FunctionHelp copy = help;
    copy.name = std::string(row.turkish);
    copy.abstract = help.abstract + " (" + std::string(row.canonical) + ")";
    more.push_back(std::move(help));
    // A Turkish entry is added only when its spelling differs from the canonical one. SİN/SIN
    // therefore gives two entries, while LN/LN gives one.
    if (copy.name != row.canonical) more.push_back(std::move(copy));
  }
  if (!more.empty()) registry.registerDescriptions(std::move(more));
  // Returns true even when the tables added nothing to the registry.
  return true;
}

}  // namespace telvo::locale
