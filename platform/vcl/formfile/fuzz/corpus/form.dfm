object TestForm: TForm
  Left = 100
  Top = 50
  BorderStyle = bsNone
  Caption = 'Feedback ' + 'form'#33
  ClientHeight = 300
  ClientWidth = 400
  Color = clWhite
  Font.Height = -12
  Font.Name = 'Tahoma'
  Font.Style = [fsBold]
  Position = poDesigned
  PixelsPerInch = 96
  TextHeight = 14
  object pnlTop: TPanel
    Left = 0
    Top = 0
    Width = 400
    Height = 40
    Align = alTop
    Caption = 'top'
    Color = $00C0C0FF
    ParentFont = False
    Font.Height = -16
    TabOrder = 1
    object lblTitle: TLabel
      Left = 10
      Top = 8
      Width = 80
      Height = 20
      AutoSize = False
      Caption = 'Title '#169' 2026'
      Hint = 'The title|long part'
      ShowHint = True
    end
  end
  object pnlClient: TPanel
    Left = 0
    Top = 40
    Width = 400
    Height = 260
    Align = alClient
    BevelOuter = bvNone
    TabOrder = 0
    object edtMail: TEdit
      Left = 10
      Top = 10
      Width = 200
      Height = 24
      Anchors = [akLeft, akTop, akRight]
      MaxLength = 40
      TabOrder = 0
      TextHint = 'your e-mail'
    end
    object memBody: TMemo
      Left = 10
      Top = 44
      Width = 380
      Height = 150
      Anchors = [akLeft, akTop, akRight, akBottom]
      Lines.Strings = (
        'first line'
        'second line')
      TabOrder = 1
    end
  end
  object tmrClose: TTimer
    Enabled = False
    Interval = 30
  end
end
