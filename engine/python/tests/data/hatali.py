print("önce")
import telvo
telvo.tablo().sayfa("Yok").oku("A1")
