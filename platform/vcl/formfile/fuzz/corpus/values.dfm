object F: TForm
  Caption = 'a'#13#10'b' +
    'c'#$1F600
  Tag = -$7FFFFFFFFFFFFFFF
  Font.Style = [fsBold, fsItalic]
  Constraints.MinWidth = 10
  object I: TImage
    Picture.Data = {07544269746D617000000000}
  end
  object M: TMemo
    Lines.Strings = (
      'one'
      'two')
  end
  object pm: TPopupMenu
    object mi: TMenuItem
      Caption = 'x'
      object sub: TMenuItem
        Caption = 'y'
      end
    end
  end
end
