# "Hesap" VBA modülünden kurallarla çevrildi (yapay zekâ kullanılmadı).
# Çalıştırmadan önce gözden geçirin; "ÇEVRİLEMEDİ" notlarını kontrol edin.

import telvo

tablo = telvo.tablo()
sayfa = tablo.sayfa()


def _adres(satir, sutun):
    """Satır ve sütun numarasından (1'den başlar) A1 adresi."""
    harfler = ""
    n = int(sutun)
    while n > 0:
        n, kalan = divmod(n - 1, 26)
        harfler = chr(65 + kalan) + harfler
    return harfler + str(int(satir))

sayac = 0


# KDV ekler
@telvo.fonksiyon
def KDVLI(tutar, oran=0.2):
    _sonuc = None
    _sonuc = tutar * (1 + oran)
    return _sonuc


def Oku(r):
    _sonuc = None
    _sonuc = sayfa.oku(_adres(r, 1))
    return _sonuc


def Doldur():
    global sayac
    i = 0
    for i in range(1, 3 + 1):
        sayfa.yaz(_adres(i, 2), KDVLI(Oku(i)))
        sayac = sayac + 1
    print("Bitti")


Doldur()
