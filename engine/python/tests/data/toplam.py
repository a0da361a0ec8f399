import telvo

s = telvo.tablo().sayfa()
s.yaz("C1", [["Kdv"], ["=B2*0.2"], ["=B3*0.2"]])
print("toplam:", s.oku("B2") + s.oku("B3"))
print("kdv:", s.oku("C2:C3"))
