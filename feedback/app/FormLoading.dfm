object FormLoading: TFormLoading
  Left = 0
  Top = 0
  BorderStyle = bsNone
  Caption = 'FormLoading'
  ClientHeight = 189
  ClientWidth = 340
  AlphaBlend = True
  FormStyle = fsStayOnTop
  Position = poDesigned
  OnCreate = FormCreate
  OnShow = FormShow
  OnCloseQuery = FormCloseQuery
  object img_Loading: TQvImage
    Left = 154
    Top = 49
    Width = 32
    Height = 32
    Visible = False
  end
  object lb_Title: TQvLabel
    Left = 0
    Top = 112
    Width = 340
    Height = 20
    Alignment = taCenter
    AutoSize = False
    Layout = tlCenter
    Font.Height = -12
    Font.Name = 'Segoe UI'
    Font.Color = $FF2AF18E
  end
  object PaintBox1: TPaintBox
    Left = 154
    Top = 49
    Width = 32
    Height = 32
  end
  object QvTimer_CheckEnd: TQvTimer
    Enabled = False
    Interval = 300
    OnTimer = QvTimer_CheckEndTimer
  end
  object QvFormSkin: TQvFormSkin
    EllipseSize.Width = 16
    EllipseSize.Height = 16
    PicShadowOption.Left = 40
    PicShadowOption.Top = 40
    PicShadowOption.Right = 40
    PicShadowOption.Bottom = 40
    ShadowFrame.Left = 10
    ShadowFrame.Top = 10
    ShadowFrame.Right = 10
    ShadowFrame.Bottom = 10
    AllSkin.SkinClass = 'FormSkin_Tip'
  end
end
