Option Explicit
Dim sayac As Long
' KDV ekler
Public Function KDVLI(ByVal tutar As Double, Optional oran As Double = 0.2) As Double
    KDVLI = tutar * (1 + oran)
End Function
Sub Doldur()
    Dim i As Integer, a(10)
    For i = 1 To 3 Step 1
        Cells(i, 2).Value = KDVLI(Cells(i, 1)) & "TL"
        If i = 2 Then Exit For Else a(i) = i ^ 2
    Next i
    Select Case sayac
    Case 1, 2: MsgBox "az"
    Case 3 To 5
    Case Is > 5
    Case Else
    End Select
    Do While sayac < 5: sayac = sayac + 1: Loop
    Set ws = Worksheets("Veri"): ws.Range("A1:B2").ClearContents
    Debug.Print UCase(Left("abc", 2)); Mid("abc", 2, 1)
End Sub
