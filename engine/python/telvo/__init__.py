"""Telvo Diru tablosuna Python'dan erişim.

Betikler tabloyu bu modülle görür:

    import telvo
    t = telvo.tablo()
    s = t.sayfa()            # etkin sayfa
    s.yaz("A1", [[1, 2], [3, 4]])
    s.yaz("C1", "=TOPLA(A1,B1)*0.5")
    print(s.oku("C1"))

Değer kuralları:

- "=" ile başlayan metin formüldür ve kanonik biçimde yazılır: ondalık
  ayırıcı nokta, bağımsız değişkenler arasında virgül ("=TOPLA(A1,A2)*0.5").
  İngilizce ve Türkçe işlev adları ikisi de çalışır.
- Renkler "#RRGGBB" biçimindedir.
- Sayı biçimleri kanoniktir ("#,##0.00", "0%"); tablo onları Türkçe gösterir.
- Yatay hizalama "sol", "orta" ya da "sag"; dikey hizalama "ust", "orta"
  ya da "alt".
- Satır numaraları 1'den başlar; sütunlar harfleriyle verilir ("C").

Tabloya yapılan her şey bir tablo çağrısıdır; sayıları tablonun formül
motoru hesaplar.
"""

import datetime as _datetime
import inspect as _inspect
import json as _json
import math as _math

__all__ = ["tablo", "Tablo", "Sayfa", "TelvoHatasi", "fonksiyon", "cad"]

_grid_cagir = None
"""Motorun tablo çağrısı işlevi: yöntem adı ve JSON metni alır, JSON metni döndürür."""

cad = None
"""Ana uygulamanın çizim ve ölçüm arayüzü; tablo tek başına çalışırken None."""

_fonksiyonlar = {}
"""Kayıtlı hücre fonksiyonları: büyük harfli ad -> (yazıldığı ad, işlev)."""

_KOD_ADI = "<hucre-fonksiyonlari>"
"""Hücre fonksiyonu kodunun derlendiği dosya adı; hata satırı bununla bulunur."""


class TelvoHatasi(Exception):
    """Tablonun reddettiği bir çağrı. `kod` tablonun hata kodunu tutar."""

    def __init__(self, kod, mesaj):
        super().__init__(str(kod) + ": " + str(mesaj))
        self.kod = kod
        self.mesaj = mesaj


class _Cad:
    """Ana uygulamanın ölçüm nesnesini saran arayüz."""

    def __init__(self, nesne):
        self._nesne = nesne

    def olc(self, tur):
        """Çizimde ölçer: tur "area", "length" ya da "count".

        Her biri `label`, `value` ve `unit` taşıyan kayıtların listesini döndürür.
        """
        return _json.loads(self._nesne.Olc(tur))


def _baglan(grid_cagir, cad_nesnesi=None):
    """Modülü motorun tablo çağrısı işlevine (ve varsa ölçüm nesnesine) bağlar."""
    global _grid_cagir, cad
    _grid_cagir = grid_cagir
    cad = _Cad(cad_nesnesi) if cad_nesnesi is not None else None


def _cagir(method, payload):
    """Bir tablo çağrısı yapar; hata yanıtını TelvoHatasi olarak yükseltir."""
    if _grid_cagir is None:
        raise RuntimeError("telvo: tabloya bağlı değil")
    yanit = _json.loads(_grid_cagir(method, _json.dumps(payload, ensure_ascii=True)))
    if isinstance(yanit, dict) and "error" in yanit:
        hata = yanit["error"] or {}
        raise TelvoHatasi(hata.get("code", "?"), hata.get("message", ""))
    return yanit


def _sutun_no(harf):
    """Sütun harflerini sıfırdan başlayan sütun numarasına çevirir ("A" -> 0, "AA" -> 26)."""
    metin = str(harf).upper()
    no = 0
    for karakter in metin:
        if not ("A" <= karakter <= "Z"):
            raise ValueError("Geçersiz sütun: " + repr(harf))
        no = no * 26 + (ord(karakter) - ord("A") + 1)
    return no - 1


class Sayfa:
    """Bir çalışma sayfası. `ad` None ise her çağrıda o an etkin olan sayfadır."""

    def __init__(self, ad=None):
        self.ad = ad

    def __repr__(self):
        return "Sayfa(%r)" % (self.ad,)

    def yaz(self, adres, degerler):
        """Adresin sol üst hücresinden başlayarak değer ya da satır listesi yazar.

        Tek değer ya da satırlardan oluşan bir liste alır (her satır aynı
        uzunlukta bir liste). `rows` ve `cols` taşıyan bir sözlük döndürür.
        """
        return _cagir("grid.write", {"sheet": self.ad, "range": adres, "values": degerler})

    def oku(self, adres):
        """Hücre değerlerini okur.

        Adreste ":" yoksa tek değeri, varsa satırların listesini döndürür.
        Boş hücre None verir; formül hücresi son hesaplanan değerini verir.
        """
        yanit = _cagir("grid.read", {"sheet": self.ad, "range": adres})
        degerler = yanit["values"]
        if ":" not in adres:
            return degerler[0][0]
        return degerler

    def temizle(self, adres):
        """Hücrelerin içeriğini siler; biçimler kalır."""
        _cagir("grid.clear", {"sheet": self.ad, "range": adres})

    def bicimle(self, adres, kalin=None, italik=None, alti_cizili=None, yazi_rengi=None,
                dolgu=None, boyut=None, sayi_bicimi=None, hizala=None, dikey_hizala=None):
        """Hücreleri biçimler; yalnız None olmayan bağımsız değişkenler uygulanır.

        kalin, italik, alti_cizili: True/False; yazi_rengi, dolgu: "#RRGGBB";
        boyut: punto; sayi_bicimi: kanonik desen ("#,##0.00");
        hizala: "sol", "orta", "sag"; dikey_hizala: "ust", "orta", "alt".
        """
        bicim = {}
        for anahtar, deger in (("bold", kalin), ("italic", italik), ("underline", alti_cizili),
                               ("color", yazi_rengi), ("fill", dolgu), ("size", boyut),
                               ("numberFormat", sayi_bicimi), ("hAlign", hizala),
                               ("vAlign", dikey_hizala)):
            if deger is not None:
                bicim[anahtar] = deger
        _cagir("grid.format", {"sheet": self.ad, "range": adres, "style": bicim})

    def birlestir(self, adres):
        """Aralığı tek hücrede birleştirir; içerik sol üst hücreye geçer."""
        _cagir("grid.merge", {"sheet": self.ad, "range": adres})

    def satir_ekle(self, satir, adet=1):
        """`satir` numaralı satırın önüne `adet` boş satır ekler."""
        _cagir("grid.structure", {"sheet": self.ad, "op": "insertRows", "start": satir - 1, "count": adet})

    def satir_sil(self, satir, adet=1):
        """`satir` numaralı satırdan başlayarak `adet` satır siler."""
        _cagir("grid.structure", {"sheet": self.ad, "op": "deleteRows", "start": satir - 1, "count": adet})

    def sutun_ekle(self, sutun, adet=1):
        """`sutun` harfli sütunun önüne `adet` boş sütun ekler."""
        _cagir("grid.structure", {"sheet": self.ad, "op": "insertCols", "start": _sutun_no(sutun), "count": adet})

    def sutun_sil(self, sutun, adet=1):
        """`sutun` harfli sütundan başlayarak `adet` sütun siler."""
        _cagir("grid.structure", {"sheet": self.ad, "op": "deleteCols", "start": _sutun_no(sutun), "count": adet})


class Tablo:
    """Açık çalışma kitabı."""

    def sayfa(self, ad=None):
        """Adı verilen sayfayı, ad verilmezse etkin sayfayı döndürür."""
        return Sayfa(ad)

    def sayfalar(self):
        """Sayfa adlarını kitaptaki sırasıyla döndürür."""
        return _cagir("grid.sheets", {})["sheets"]

    def secim(self):
        """Seçimi (Sayfa, adres) çifti olarak döndürür; adres "B2:C5" ya da "B2"."""
        yanit = _cagir("grid.selection", {})
        return Sayfa(yanit["sheet"]), yanit["range"]


def tablo():
    """Açık çalışma kitabını döndürür."""
    return Tablo()


def fonksiyon(f=None, *, ad=None):
    """Bir işlevi hücre fonksiyonu olarak kaydeder.

    Yalın (@telvo.fonksiyon) ya da adla (@telvo.fonksiyon(ad="KDV")) kullanılır.
    İşlev değişmeden geri verilir.
    """
    def kaydet(islev):
        yazilan = ad if ad is not None else islev.__name__
        _fonksiyonlar[str(yazilan).upper()] = (yazilan, islev)
        return islev

    if f is not None:
        return kaydet(f)
    return kaydet


def _hata_metni(e):
    """Kullanıcıya gösterilecek kısa hata metni."""
    if isinstance(e, SyntaxError):
        metin = type(e).__name__ + ": " + str(e.msg)
        if e.filename == _KOD_ADI and e.lineno is not None:
            metin += " (satır " + str(e.lineno) + ")"
        return metin
    metin = type(e).__name__ + ": " + str(e)
    satir = None
    iz = e.__traceback__
    while iz is not None:
        if iz.tb_frame.f_code.co_filename == _KOD_ADI:
            satir = iz.tb_lineno
        iz = iz.tb_next
    if satir is not None:
        metin += " (satır " + str(satir) + ")"
    return metin


def _fonksiyon_yukle(kod):
    """Hücre fonksiyonu kodunu çalıştırır ve kaydettiği fonksiyonları JSON olarak bildirir."""
    _fonksiyonlar.clear()
    try:
        derlenmis = compile(kod, _KOD_ADI, "exec")
        exec(derlenmis, {"__name__": "__hucre__"})
    except BaseException as e:  # noqa: B902 - sistemden çıkış da kodun hatasıdır
        _fonksiyonlar.clear()
        return _json.dumps({"hata": _hata_metni(e)}, ensure_ascii=False)
    liste = []
    for yazilan, islev in _fonksiyonlar.values():
        try:
            parametreler = list(_inspect.signature(islev).parameters)
        except (TypeError, ValueError):
            parametreler = []
        belge = _inspect.getdoc(islev) or ""
        satirlar = belge.strip().splitlines()
        liste.append({"ad": yazilan, "parametreler": parametreler,
                      "aciklama": satirlar[0].strip() if satirlar else ""})
    return _json.dumps({"fonksiyonlar": liste}, ensure_ascii=False)


_SIFIR_GUN = _datetime.datetime(1899, 12, 30)


def _fonksiyon_cagir(ad, args_json):
    """Bir hücre fonksiyonunu JSON bağımsız değişkenlerle çağırır; yanıt JSON metnidir."""
    try:
        kayit = _fonksiyonlar.get(str(ad).upper())
        if kayit is None:
            return _json.dumps({"hata": "Fonksiyon yok: " + str(ad)}, ensure_ascii=False)
        sonuc = kayit[1](*_json.loads(args_json))
        if isinstance(sonuc, _datetime.datetime):
            fark = sonuc.replace(tzinfo=None) - _SIFIR_GUN
            sonuc = fark.days + fark.seconds / 86400 + fark.microseconds / 86400e6
        elif isinstance(sonuc, _datetime.date):
            sonuc = (sonuc - _SIFIR_GUN.date()).days
        if sonuc is None or isinstance(sonuc, (bool, str)):
            pass
        elif isinstance(sonuc, int):
            if abs(sonuc) > 2 ** 53:
                sonuc = float(sonuc)
        elif isinstance(sonuc, float):
            if not _math.isfinite(sonuc):
                return _json.dumps({"hata": "Sonuç sonlu bir sayı değil"}, ensure_ascii=False)
        else:
            return _json.dumps({"hata": "Desteklenmeyen dönüş türü: " + type(sonuc).__name__
                                + " (sayı, metin, True/False ya da None döndürün)"}, ensure_ascii=False)
        return _json.dumps({"deger": sonuc}, ensure_ascii=False)
    except BaseException as e:  # noqa: B902 - hücre fonksiyonu motoru asla düşürmez
        return _json.dumps({"hata": _hata_metni(e)}, ensure_ascii=False)
