object frm_PublicMsg: Tfrm_PublicMsg
  Left = 0
  Top = 0
  BorderStyle = bsNone
  Caption = 'Vexa Tessaly'
  ClientHeight = 214
  ClientWidth = 488
  AlphaBlend = True
  Position = poDesigned
  OnCreate = FormCreate
  OnShow = FormShow
  OnMouseDown = DragMouseDown
  object shp_Broder: TShape
    Left = 0
    Top = 0
    Width = 488
    Height = 214
    Align = alClient
    Brush.Style = bsClear
    OnMouseDown = DragMouseDown
  end
  object btn_Close: TQvImageButton
    Left = 447
    Top = 1
    Width = 40
    Height = 30
    Anchors = [akTop, akRight]
    OnClick = btn_CloseClick
    AllSkin.SkinClass = 'btn_WinClose'
  end
  object lbl_Title: TQvLabel
    Left = 12
    Top = 6
    Constraints.MaxWidth = 300
    EllipsisPosition = epEndEllipsis
    AutoShowHint = True
    Font.Height = -14
    Font.Name = 'Segoe UI'
    Font.Color = $FF2AF18E
    OnMouseDown = DragMouseDown
  end
  object btn_Cancle: TQvImageButton
    Left = 264
    Top = 165
    Width = 100
    Height = 32
    Anchors = [akRight, akBottom]
    Caption = 'Cancle'
    ImageOption.Left = 8
    ImageOption.Top = 8
    ImageOption.Right = 8
    ImageOption.Bottom = 8
    OnClick = btn_CancleClick
    AllSkin.SkinClass = 'btn_Gray'
  end
  object btn_OK: TQvImageButton
    Left = 372
    Top = 165
    Width = 100
    Height = 32
    Anchors = [akRight, akBottom]
    Caption = 'OK'
    ImageOption.Left = 8
    ImageOption.Top = 8
    ImageOption.Right = 8
    ImageOption.Bottom = 8
    OnClick = btn_OKClick
    AllSkin.SkinClass = 'btn_Bule'
  end
  object imgNote_Icon: TQvImageNote
    Left = 24
    Top = 44
    Width = 56
    Height = 56
    OnMouseDown = DragMouseDown
  end
  object lbl_MsgText: TQvLabel
    Left = 100
    Top = 62
    Constraints.MaxWidth = 360
    WordWrap = True
    WrapChar = False
    Font.Height = -14
    Font.Name = 'Segoe UI'
    Font.Color = $FF2AF18E
    Font.Style = [fsBold]
    OnMouseDown = DragMouseDown
  end
  object lbl_MsgSubText: TQvLabel
    Left = 100
    Top = 87
    Constraints.MaxWidth = 360
    Constraints.MinHeight = 56
    WordWrap = True
    WrapChar = False
    Font.Height = -14
    Font.Name = 'Segoe UI'
    Font.Color = $FF2AF18E
    OnMouseDown = DragMouseDown
  end
  object btn_Check: TQvImageButton
    Left = 16
    Top = 175
    Width = 200
    Height = 24
    Anchors = [akLeft, akBottom]
    Visible = False
    Caption = 'Don''t show again'
    Constraints.MaxWidth = 200
    ShowCheckBox = True
    ButtonCaptionAlignment = taLeftJustify
    CheckBoxOffset = 0
    TextOffset = 24
    AutoSizeByText = True
    Font.Height = -11
    Font.Name = 'Segoe UI'
    AllSkin.SkinClass = 'btn_Check'
  end
  object timer_Focus: TQvTimer
    Enabled = False
    Interval = 100
    OnTimer = timer_FocusTimer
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
    AllSkin.SkinClass = 'FormSkin_MsgBox'
  end
end
