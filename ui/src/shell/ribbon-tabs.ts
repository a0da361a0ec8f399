// What each ribbon tab holds: groups of controls that name registry commands.
import { tr } from '../locale/tr';
import { PAPERS } from '../print/page-setup';
import { ta } from '../locale/tr-audit';
import { colorScaleRule, dataBarRule, iconSetRule } from './cond-rules';

export interface MenuItem {
  label: string;
  /** Registry command; without one the item is disabled ("yakında"). */
  cmd?: string;
  arg?: unknown;
  /** A heading shown above the first item of each run of one group ("" for none, a line between). */
  group?: string;
  /** Offered only while the page setup has this (a print area). */
  onlyWith?: 'printArea';
}

export type Control =
  /** Icon above the label; without a command (or with a "later" command) it is disabled. */
  | { kind: 'large'; label: string; icon: string; cmd?: string; arg?: unknown; tip?: string; wide?: boolean; testid?: string; whileRecording?: { label: string; tip: string } }
  | { kind: 'small'; label: string; icon: string; cmd?: string; arg?: unknown; tip?: string }
  | { kind: 'icon'; tip: string; icon: string; cmd?: string; arg?: unknown; text?: string }
  | { kind: 'menu'; size: 'large' | 'small'; label: string; icon: string; items: MenuItem[]; width?: number; wide?: boolean; tip?: string }
  | { kind: 'picker'; which: 'font' | 'size' | 'numfmt'; width: number; tip: string }
  | { kind: 'split'; label: string; icon: string; panel: 'border' | 'fill' | 'color' }
  | { kind: 'check'; label: string; cmd?: string; state?: 'gridlines' | 'formulaBar' | 'headers' | 'printGridlines' }
  | { kind: 'inert'; label: string; icon: string }
  | { kind: 'symbols'; label: string; icon: string; tip: string; width: number }
  /** The recently used functions, read when the drop-down opens; each runs `insertFormula`. */
  | { kind: 'recentFunctions'; label: string; icon: string; tip: string; width: number }
  /** A drop-down holding a small form; its submit runs `cmd` with the field values (one value for one field). */
  | { kind: 'form'; label: string; icon: string; tip: string; width: number; fields: { label: string; placeholder: string }[]; submit: string; cmd: string; wide?: boolean }
  | { kind: 'zoom' }
  | { kind: 'row'; items: Control[] }
  | { kind: 'stack'; items: Control[] };

export interface Group {
  label: string;
  priority: number;
  /** Icon of the collapsed button (a list drawing when the group has none of its own). */
  icon: string;
  body: Control[];
}

export interface Tab {
  key: string;
  label: string;
  groups: Group[];
}

const g = (label: string, icon: string, body: Control[], priority = 50): Group => ({ label, priority, icon, body });
const large = (label: string, icon: string, cmd?: string, extra: Partial<Extract<Control, { kind: 'large' }>> = {}): Control => ({ kind: 'large', label, icon, cmd, ...extra });
const small = (label: string, icon: string, cmd?: string, tip?: string): Control => ({ kind: 'small', label, icon, cmd, tip });
const icon = (tip: string, ic: string, cmd?: string, text?: string): Control => ({ kind: 'icon', tip, icon: ic, cmd, text });
const stack = (...items: Control[]): Control => ({ kind: 'stack', items });
const row = (...items: Control[]): Control => ({ kind: 'row', items });

const giris: Group[] = [
  g('Geri Al', 'undo', [stack(icon('Geri Al (Ctrl+Z)', 'undo', 'undo'), icon('Yinele (Ctrl+Y)', 'redo', 'redo'))], 5),
  g(
    'Pano',
    'paste',
    [
      large('Yapıştır', 'paste', 'paste', { tip: 'Yapıştır (Ctrl+V)' }),
      stack(small('Kes', 'scissors', 'cut', 'Kes (Ctrl+X)'), small('Kopyala', 'copy', 'copy', 'Kopyala (Ctrl+C)'), small('Biçim Boyacısı', 'paintbrush', 'formatPainter')),
    ],
    10,
  ),
  g(
    'Yazı Tipi',
    'type',
    [
      stack(
        row(
          { kind: 'picker', which: 'font', width: 116, tip: 'Yazı Tipi' },
          { kind: 'picker', which: 'size', width: 46, tip: 'Yazı Tipi Boyutu' },
          icon('Yazı Tipini Büyüt', 'fontUp', 'fontIncrease'),
          icon('Yazı Tipini Küçült', 'fontDown', 'fontDecrease'),
        ),
        row(
          icon('Kalın (Ctrl+B)', 'bold', 'bold'),
          icon('İtalik (Ctrl+I)', 'italic', 'italic'),
          icon('Altı Çizili (Ctrl+U)', 'underline', 'underline'),
          icon('Üstü Çizili', 'strike', 'strike'),
          { kind: 'split', label: 'Kenarlıklar', icon: 'border', panel: 'border' },
          { kind: 'split', label: 'Dolgu Rengi', icon: 'paintBucket', panel: 'fill' },
          { kind: 'split', label: 'Yazı Tipi Rengi', icon: 'baseline', panel: 'color' },
        ),
      ),
    ],
    12,
  ),
  g(
    'Hizalama',
    'alignCenter',
    [
      stack(
        row(icon('Üste Hizala', 'alignTop', 'alignTop'), icon('Ortaya Hizala', 'alignMiddle', 'alignMiddle'), icon('Alta Hizala', 'alignBottom', 'alignBottom'), small('Metni Kaydır', 'wrap', 'wrap')),
        row(
          icon('Sola Hizala', 'alignLeft', 'alignLeft'),
          icon('Ortala', 'alignCenter', 'alignCenter'),
          icon('Sağa Hizala', 'alignRight', 'alignRight'),
          {
            kind: 'menu',
            size: 'small',
            label: 'Birleştir ve Ortala',
            icon: 'merge',
            width: 190,
            items: [
              { label: 'Birleştir ve Ortala', cmd: 'mergeCenter' },
              { label: 'Hücreleri Birleştir', cmd: 'mergeAll' },
              { label: 'Hücre Birleştirmeyi Kaldır', cmd: 'unmerge' },
            ],
          },
        ),
      ),
    ],
    60,
  ),
  g(
    'Sayı',
    'hash',
    [
      stack(
        row({ kind: 'picker', which: 'numfmt', width: 108, tip: 'Sayı Biçimi' }),
        row(
          icon('Para Birimi Biçimi', 'lira', 'currency'),
          icon('Yüzde Stili', 'percent', 'percent'),
          icon('Binlik Ayraç Stili', 'thousands', 'thousands', '000'),
          icon('Ondalık Artır', 'decimalsUp', 'addDecimal'),
          icon('Ondalık Azalt', 'decimalsDown', 'subtractDecimal'),
        ),
      ),
    ],
    70,
  ),
  g(
    'Stiller',
    'palette',
    [
      {
        kind: 'menu',
        size: 'large',
        label: 'Koşullu Biçimlendirme',
        icon: 'condFmt',
        wide: true,
        width: 220,
        items: [
          ...(['greaterThan', 'lessThan', 'between', 'equal', 'containsText', 'timePeriod', 'duplicateValues'] as const).map((p) => ({
            label: `${tr.condFmt.presets[p].title}…`,
            cmd: 'condFmtRule',
            arg: p,
            group: tr.condFmt.groups.highlight,
          })),
          ...(['top', 'topPercent', 'bottom', 'aboveAverage', 'belowAverage'] as const).map((p) => ({
            label: `${tr.condFmt.presets[p].title}…`,
            cmd: 'condFmtRule',
            arg: p,
            group: tr.condFmt.groups.topBottom,
          })),
          ...tr.condFmt.bars.map((b) => ({ label: b.label, cmd: 'condFmtQuick', arg: dataBarRule(b.color, b.gradient), group: tr.condFmt.groups.bars })),
          ...tr.condFmt.scales.map((c) => ({ label: c.label, cmd: 'condFmtQuick', arg: colorScaleRule(c.colors), group: tr.condFmt.groups.scales })),
          ...tr.condFmt.icons.map((c) => ({ label: c.label, cmd: 'condFmtQuick', arg: iconSetRule(c.set), group: tr.condFmt.groups.icons })),
          { label: tr.condFmt.newRule, cmd: 'condFmtRule', arg: 'new', group: '' },
          { label: 'Kuralları Yönet…', cmd: 'condFmtPanel', group: '' },
          { label: 'Seçili Hücrelerin Kurallarını Temizle', cmd: 'clearRangeCondRule', group: '' },
          { label: 'Tüm Sayfanın Kurallarını Temizle', cmd: 'clearSheetCondRule', group: '' },
        ],
      },
      { kind: 'menu', size: 'large', label: 'Hücre Stilleri', icon: 'palette', width: 268, items: [] },
    ],
    40,
  ),
  g(
    'Hücreler',
    'cells',
    [
      {
        kind: 'menu',
        size: 'large',
        label: 'Ekle',
        icon: 'plusSquare',
        items: [
          { label: 'Satır Ekle', cmd: 'insertRow' },
          { label: 'Sütun Ekle', cmd: 'insertCol' },
          { label: 'Sayfa Ekle', cmd: 'newSheet' },
        ],
      },
      {
        kind: 'menu',
        size: 'large',
        label: 'Sil',
        icon: 'minusSquare',
        items: [
          { label: 'Satırları Sil', cmd: 'removeRow' },
          { label: 'Sütunları Sil', cmd: 'removeCol' },
          { label: 'Sayfayı Sil', cmd: 'removeSheet' },
        ],
      },
      {
        kind: 'menu',
        size: 'large',
        label: 'Biçim',
        icon: 'cellFormat',
        width: 180,
        items: [
          { label: 'Satırları Gizle', cmd: 'hideRows' },
          { label: 'Sütunları Gizle', cmd: 'hideCols' },
          { label: 'Satırları Göster', cmd: 'showRows' },
          { label: 'Sütunları Göster', cmd: 'showCols' },
          { label: 'Satır Yüksekliği…', cmd: 'rowHeight' },
          { label: 'Sütun Genişliği…', cmd: 'colWidth' },
          { label: 'Satır Yüksekliğini Otomatik Sığdır', cmd: 'autofitRows' },
          { label: 'Sütun Genişliğini Otomatik Sığdır', cmd: 'autofitCols' },
          { label: 'Hücreleri Biçimlendir…', cmd: 'openFormatCells' },
        ],
      },
    ],
    80,
  ),
  g(
    'Düzenleme',
    'search',
    [
      stack(
        small('Otomatik Toplam', 'sigma', 'autoSum', 'Otomatik Toplam (Alt+=)'),
        {
          kind: 'menu',
          size: 'small',
          label: 'Doldur',
          icon: 'arrowDownToLine',
          items: [
            { label: 'Aşağı Doldur', cmd: 'fillDown' },
            { label: 'Sağa Doldur', cmd: 'fillRight' },
          ],
        },
        {
          kind: 'menu',
          size: 'small',
          label: 'Temizle',
          icon: 'eraser',
          items: [
            { label: 'Tümünü Temizle', cmd: 'clearAll' },
            { label: 'İçeriği Temizle', cmd: 'clearContent' },
            { label: 'Biçimleri Temizle', cmd: 'clearFormat' },
          ],
        },
      ),
      {
        kind: 'menu',
        size: 'large',
        label: 'Sırala ve Filtrele',
        icon: 'sortAsc',
        width: 170,
        items: [
          { label: 'Artan Sırala', cmd: 'sortAsc' },
          { label: 'Azalan Sırala', cmd: 'sortDesc' },
          { label: 'Filtre', cmd: 'toggleFilter' },
        ],
      },
      {
        kind: 'menu',
        size: 'large',
        label: 'Bul ve Seç',
        icon: 'search',
        items: [
          { label: 'Bul…', cmd: 'openFind' },
          { label: 'Değiştir…', cmd: 'openReplace' },
        ],
      },
    ],
    90,
  ),
];

const ekle: Group[] = [
  g('Tablolar', 'table', [large('PivotTable', 'pivot'), large('Tablo', 'table', 'insertTable', { tip: 'Seçimi yapısal tabloya çevir (başlık, bant, filtre)' })]),
  g('Çizimler', 'image', [large('Resimler', 'image', 'insertImage', { tip: 'Kayan resim ekle' }), large('Şekiller', 'shapes')]),
  g('Denetimler', 'check', [large('Onay Kutusu', 'check', 'insertCheckbox', { tip: 'Seçili hücrelere onay kutusu ekle' })]),
  g('Grafikler', 'chartColumn', [
    large('Önerilen Grafikler', 'chartColumn', 'insertChartRecommended', { wide: true, tip: 'Seçili verinin grafiğini ekle' }),
    stack(
      row(icon('Sütun Grafiği', 'chartColumn', 'insertChartColumn'), icon('Çizgi Grafiği', 'chartLine', 'insertChartLine')),
      row(icon('Alan Grafiği', 'chartArea', 'insertChartArea'), icon('Pasta Grafiği', 'chartPie', 'insertChartPie')),
    ),
  ]),
  g('Mini Grafikler', 'chartLine', [large('Çizgi', 'chartLine'), large('Sütun', 'chartColumn')]),
  g('Bağlantılar', 'link', [large('Bağlantı', 'link', 'insertLink', { tip: 'Köprü ekle (Ctrl+K)' })]),
  g('Açıklamalar', 'comment', [
    { kind: 'form', label: 'Yorum', icon: 'comment', tip: 'Konuşma dizisi yorumu ekle', width: 260, fields: [{ label: 'Yorum', placeholder: 'Yorumunuzu yazın…' }], submit: 'Yorum Ekle', cmd: 'addComment' },
    large('Not', 'note', 'addNote', { tip: 'Hücreye not ekle' }),
  ]),
  g('Simgeler', 'omega', [{ kind: 'symbols', label: 'Simge', icon: 'omega', tip: 'Özel karakter ekle', width: 232 }]),
];

const sayfaDuzeni: Group[] = [
  g('Temalar', 'palette', [large('Temalar', 'palette')]),
  g('Sayfa Yapısı', 'page', [
    { kind: 'menu', size: 'large', label: 'Kenar Boşlukları', icon: 'margins', wide: true, width: 160, items: [{ label: 'Normal', cmd: 'pageMargin', arg: 'normal' }, { label: 'Geniş', cmd: 'pageMargin', arg: 'wide' }, { label: 'Dar', cmd: 'pageMargin', arg: 'narrow' }] },
    { kind: 'menu', size: 'large', label: 'Yönlendirme', icon: 'orientation', width: 150, items: [{ label: 'Dikey', cmd: 'pageOrientation', arg: 'portrait' }, { label: 'Yatay', cmd: 'pageOrientation', arg: 'landscape' }] },
    { kind: 'menu', size: 'large', label: 'Boyut', icon: 'page', width: 140, items: PAPERS.map((p) => ({ label: p, cmd: 'pagePaper', arg: p })) },
    {
      kind: 'menu',
      size: 'large',
      label: 'Yazdırma Alanı',
      icon: 'printArea',
      wide: true,
      width: 200,
      items: [{ label: 'Yazdırma Alanını Belirle', cmd: 'printAreaSet' }, { label: 'Yazdırma Alanına Ekle', cmd: 'printAreaAdd', onlyWith: 'printArea' }, { label: 'Yazdırma Alanını Temizle', cmd: 'printAreaClear' }],
    },
    { kind: 'menu', size: 'large', label: 'Sayfa Sonları', icon: 'pageBreak', width: 220, items: [{ label: 'Sayfa Sonu Ekle', cmd: 'pageBreakAdd' }, { label: 'Sayfa Sonunu Kaldır', cmd: 'pageBreakRemove' }, { label: 'Tüm Sayfa Sonlarını Sıfırla', cmd: 'pageBreakReset' }] },
    large('Yazdırma Başlıkları', 'printTitles', 'pageSetupPrintTitles'),
  ]),
  g('Sığdırmak için Ölçeklendir', 'scale', [
    stack(
      { kind: 'menu', size: 'small', label: 'Genişlik', icon: 'width', width: 140, items: [{ label: 'Otomatik', cmd: 'fitToWidth', arg: 0 }, { label: '1 sayfa', cmd: 'fitToWidth', arg: 1 }, { label: '2 sayfa', cmd: 'fitToWidth', arg: 2 }, { label: '3 sayfa', cmd: 'fitToWidth', arg: 3 }] },
      small('Ölçek', 'scale', 'pageScale'),
    ),
  ]),
  g('Sayfa Seçenekleri', 'grid', [stack({ kind: 'inert', label: 'Kılavuz Çizgileri', icon: 'grid' }, { kind: 'check', label: ' Görünüm', cmd: 'toggleGridlines', state: 'gridlines' }, { kind: 'check', label: 'Yazdır', cmd: 'printGridlines', state: 'printGridlines' })]),
];

// The function library's categories: each opens the insert-function dialog on its functions.
const functionCategories = ta.categories.filter((c) => c.key !== 'information' && c.key !== 'user');

const formuller: Group[] = [
  g('İşlev Kitaplığı', 'function', [
    large('İşlev Ekle', 'function', 'insertFunctionDialog', { tip: 'Tüm işlevleri ara ve ekle' }),
    large('Otomatik Toplam', 'sigma', 'autoSum', { wide: true, tip: 'Otomatik Toplam (Alt+=)' }),
    { kind: 'recentFunctions', label: 'En Son Kullanılan', icon: 'history', tip: 'En son kullanılan işlevler', width: 170 },
    ...functionCategories.map((c) => large(c.shown, 'book', 'insertFunctionDialog', { arg: c.key, tip: c.label, wide: c.shown.length > 9 })),
    large('Tüm İşlevler', 'function', 'insertFunctionDialog'),
  ]),
  g('Telvo AI', 'sparkles', [large('=AI() Formülü', 'sparkles')]),
  g('Tanımlı Adlar', 'tag', [
    large('Ad Yöneticisi', 'tag', 'openNameManager', { tip: 'Ad Yöneticisi (Ctrl+F3)' }),
    stack(
      small('Ad Tanımla', 'tag', 'defineName', 'Seçime ad ver'),
      small('Formülde Kullan', 'tag', 'useNameInFormula', 'Tanımlı adı formüle ekle'),
      small('Seçimden Oluştur', 'tag', 'createNamesFromSelection', 'İlk satır başlıklarından sütun adları oluştur'),
    ),
  ]),
  g('Formül Denetleme', 'audit', [
    stack(small('Etkileyenleri İzle', 'arrowRightToLine', 'tracePrecedents'), small('Bağımlıları İzle', 'arrowDownToLine', 'traceDependents'), small('Okları Kaldır', 'eraser', 'removeArrows')),
    stack(small('Formülleri Göster', 'function', 'showFormulas'), small('Hata Denetimi', 'alert', 'errorChecking'), small('Formülü Değerlendir', 'calculator', 'evaluateFormula')),
    large('Gözcü Penceresi', 'watch', 'watchWindow'),
  ]),
  g('Hesaplama', 'calculator', [
    { kind: 'menu', size: 'large', label: 'Hesaplama Seçenekleri', icon: 'calculator', wide: true, width: 160, items: [{ label: 'Otomatik (etkin)', cmd: 'noop' }] },
    stack(small('Şimdi Hesapla', 'calculator', 'calculateNow', 'F9'), small('Sayfayı Hesapla', 'calculator', 'calculateNow')),
  ]),
];

const veri: Group[] = [
  g('Verileri Al ve Dönüştür', 'database', [
    {
      kind: 'menu',
      size: 'large',
      label: 'Verileri Al',
      icon: 'database',
      items: [{ label: 'Dosyadan (Excel / CSV)…', cmd: 'open' }, { label: "Web'den (URL)…", cmd: 'highlight', arg: "Web'den" }],
    },
    large("Metin/CSV'den", 'fileText', 'open'),
    {
      kind: 'form',
      label: "Web'den",
      icon: 'globe',
      tip: "URL'den CSV veya JSON veri al",
      width: 300,
      fields: [{ label: 'Veri adresi (CSV veya JSON)', placeholder: 'https://ornek.com.tr/veri.csv' }],
      submit: 'Al',
      cmd: 'importFromWeb',
    },
    large('Tablodan/ Aralıktan', 'table', 'insertTable', { tip: 'Seçimi tabloya çevir' }),
    large('Resimden', 'image'),
    { kind: 'menu', size: 'large', label: 'Son Kaynaklar', icon: 'history', items: [{ label: '(Henüz kaynak yok)', cmd: 'noop' }] },
  ]),
  g('Sorgular & Bağlantılar', 'refresh', [
    large('Tümünü Yenile', 'refresh', 'calculateNow', { tip: 'Formülleri yeniden hesapla' }),
    stack({ kind: 'inert', label: 'Sorgular ve Bağlantılar', icon: 'database' }, { kind: 'inert', label: 'Özellikler', icon: 'settings' }),
  ]),
  g('Sırala ve Filtre Uygula', 'filter', [
    stack(icon("A'dan Z'ye Sırala", 'sortAsc', 'sortAsc'), icon("Z'den A'ya Sırala", 'sortDesc', 'sortDesc')),
    large('Sırala', 'sort', 'customSort', { tip: 'Özel sıralama' }),
    large('Filtre', 'filter', 'toggleFilter'),
    stack(small('Temizle', 'filterX', 'clearFilter'), small('Yeniden Uygula', 'refresh', 'reapplyFilter'), { kind: 'inert', label: 'Gelişmiş', icon: 'filter' }),
  ]),
  g('Veri Araçları', 'columns', [
    large('Metni Sütunlara Dönüştür', 'columns', 'textToColumns', { wide: true, tip: 'Seçili sütunu ayraçla böl' }),
    large('Hızlı Doldurma', 'wand'),
    large('Yinelenenleri Kaldır', 'dedupe', 'removeDuplicates', { wide: true, tip: 'Seçimde (ilk satır başlık) yinelenen satırları kaldır' }),
    large('Veri Doğrulama', 'validation', 'dataValidationPanel'),
    large('Birleştir', 'combine'),
  ]),
  g('Tahmin', 'trend', [large('Durum Çözümlemesi', 'trend', undefined, { wide: true }), large('Tahmin Sayfası', 'trend')]),
  g('Ana Hat', 'group', [large('Gruplandır', 'group'), large('Grubu Çöz', 'ungroup'), large('Alt Toplam', 'sigma', 'subtotal', { tip: 'Her grubun altına =ALTTOPLAM ekle' })]),
];

const gozdenGecir: Group[] = [
  g('Yazım', 'spell', [large('Yazım Denetimi', 'spell', undefined, { wide: true }), large('Eş Anlamlılar', 'book')]),
  g('Erişilebilirlik', 'access', [large('Erişilebilirliği Denetle', 'access', undefined, { wide: true })]),
  g('Açıklamalar', 'comment', [
    { kind: 'form', label: 'Yeni Yorum', icon: 'comment', tip: 'Seçili hücreye yorum ekle', width: 260, fields: [{ label: 'Yorum', placeholder: 'Yorumunuzu yazın…' }], submit: 'Yorum Ekle', cmd: 'addComment' },
    stack(small('Önceki', 'chevronLeft', 'previousComment', 'Yorum panelinde gezin'), small('Sonraki', 'chevronRight', 'nextComment', 'Yorum panelinde gezin')),
    large('Yorumları Göster', 'comment', 'toggleCommentsPanel', { wide: true, tip: 'Yorum yönetimi panelini aç/kapat' }),
  ]),
  g('Notlar', 'note', [large('Not Ekle', 'note', 'addNote', { tip: 'Hücreye not ekle/düzenle' }), stack(small('Notu Sil', 'eraser', 'deleteNote'), small('Göster/Gizle', 'eye', 'toggleNotePopup'))]),
  g('Dosya Hafızası', 'history', [large('Geçmiş', 'history', 'toggleHistory', { tip: 'Bu dosyada ne değişti: dosya hafızası paneli' })]),
  g('Koru', 'lock', [
    large('Sayfayı Koru', 'lock', 'protectSheet'),
    large('Korumayı Kaldır', 'unlock', 'unprotectSheet', { wide: true }),
    {
      kind: 'menu',
      size: 'large',
      label: 'Çalışma Kitabını Koru',
      icon: 'shield',
      wide: true,
      width: 200,
      items: [
        { label: 'Salt okunur yap', cmd: 'protectWorkbook', arg: true },
        { label: 'Düzenlemeye aç', cmd: 'protectWorkbook', arg: false },
      ],
    },
    large('Aralığı Koru', 'lock', 'protectRange'),
  ]),
  g('Mürekkep', 'pen', [large('Mürekkebi Gizle', 'pen', undefined, { wide: true })]),
];

const gorunum: Group[] = [
  g('Çalışma Kitabı Görünümleri', 'page', [
    large('Normal', 'page', 'normalView', { tip: 'Normal görünüm' }),
    large('Sayfa Sonu Önizlemesi', 'pageBreak', 'togglePageBreaks', { wide: true, tip: 'Basılacak sayfaları ve sayfa sonlarını ızgarada göster' }),
    large('Sayfa Düzeni', 'layout', 'tab:sayfaDuzeni', { tip: 'Sayfa Düzeni sekmesine git' }),
  ]),
  g('Göster', 'eye', [
    stack(
      { kind: 'check', label: ' Kılavuz Çizgileri', cmd: 'toggleGridlines', state: 'gridlines' },
      { kind: 'check', label: ' Formül Çubuğu', cmd: 'toggleFormulaBar', state: 'formulaBar' },
      { kind: 'check', label: ' Başlıklar', state: 'headers' },
    ),
  ]),
  g('Yakınlaştır', 'zoomIn', [
    { kind: 'menu', size: 'large', label: 'Yakınlaştır', icon: 'zoomIn', width: 120, items: [400, 200, 150, 125, 100, 75, 50, 25].map((z) => ({ label: `%${z}`, cmd: 'setZoom', arg: z })) },
    large('%100', 'zoom100', 'setZoom', { arg: 100 }),
    large('Seçimi Yakınlaştır', 'zoomFit', 'zoomToSelection', { wide: true }),
    { kind: 'zoom' },
  ]),
  g('Pencere', 'window', [
    large('Yeni Pencere', 'window'),
    {
      kind: 'menu',
      size: 'large',
      label: 'Bölmeleri Dondur',
      icon: 'freeze',
      wide: true,
      width: 200,
      items: [
        { label: 'Seçime Kadar Dondur', cmd: 'freezeSelection' },
        { label: 'İlk Satırı Dondur', cmd: 'freezeFirstRow' },
        { label: 'İlk Sütunu Dondur', cmd: 'freezeFirstCol' },
        { label: 'Dondurmayı Kaldır', cmd: 'cancelFreeze' },
      ],
    },
    large('Böl', 'split'),
  ]),
  g('Makrolar', 'code', [large('Makrolar', 'code', 'vbaPanel')]),
];

const otomatiklestir: Group[] = [
  g('Betikler', 'scroll', [large('Yeni Betik', 'scroll', 'newScript', { tip: 'Python betiği yaz ve çalıştır' }), large('Tüm Betikler', 'scroll', 'scriptList', { tip: 'Kayıtlı betiklerim (Alt+F8)' })]),
  g('Hücre Fonksiyonları', 'function', [large('Python Fonksiyonları', 'function', 'pythonFunctions', { tip: 'Bu dosyanın hücreden çağrılan Python fonksiyonları: =Ad(A1)' })]),
  g('Kaydet', 'record', [large(tr.recorder.start, 'record', 'toggleRecorder', { tip: tr.recorder.startTip, whileRecording: { label: tr.recorder.stop, tip: tr.recorder.stopTip }, testid: 'recorder-toggle' }), stack(small('Göreli Başvuruları Kullan', 'crosshair'))]),
  g('Excel Makroları', 'code', [large('VBA Kodu', 'code', 'vbaPanel', { tip: "Dosyadaki VBA makrolarını göster, Python'a çevir (Alt+F11)" })]),
  g('Güvenlik', 'shield', [large('Makro Güvenliği', 'shield', 'macroSecurity', { tip: 'Seçenekler ▸ Güven Merkezi' })]),
];

export const TABS: Tab[] = [
  { key: 'giris', label: 'Giriş', groups: giris },
  { key: 'ekle', label: 'Ekle', groups: ekle },
  { key: 'sayfaDuzeni', label: 'Sayfa Düzeni', groups: sayfaDuzeni },
  { key: 'formuller', label: 'Formüller', groups: formuller },
  { key: 'veri', label: 'Veri', groups: veri },
  { key: 'gozdenGecir', label: 'Gözden Geçir', groups: gozdenGecir },
  { key: 'gorunum', label: 'Görünüm', groups: gorunum },
  { key: 'otomatiklestir', label: 'Otomatikleştir', groups: otomatiklestir },
];
