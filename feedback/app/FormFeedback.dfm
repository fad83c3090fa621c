object FormFeedback: TFormFeedback
  Left = 0
  Top = 0
  BorderStyle = bsNone
  Caption = 'Vexa Tessaly Feedback'
  ClientHeight = 429
  ClientWidth = 643
  AlphaBlend = True
  Position = poDesigned
  Font.Height = -14
  Font.Name = 'Segoe UI'
  OnCreate = FormCreate
  OnShow = FormShow
  OnClose = FormClose
  OnMouseDown = DragMouseDown
  object pnlMain: TQvPanel
    Left = 0
    Top = 0
    Width = 643
    Height = 429
    Anchors = [akLeft, akTop, akRight, akBottom]
    OnMouseDown = DragMouseDown
    object lblTitle: TQvLabel
      Left = 13
      Top = 8
      Caption = 'Feedback'
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      OnMouseDown = DragMouseDown
    end
    object lblRequestType: TQvLabel
      Left = 13
      Top = 51
      Caption = 'Request Type:'
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      OnMouseDown = DragMouseDown
    end
    object ComboBox_Subject: TQvComboBox
      Left = 13
      Top = 72
      Width = 270
      Height = 38
      Visible = False
      ItemHeight = 32
      ComboboxHeight = 32
      BackgroundOption.Left = 5
      BackgroundOption.Top = 5
      BackgroundOption.Right = 35
      BackgroundOption.Bottom = 5
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Items.Strings = (
        'I love it'
        'Suggestions'
        'Account issues'
        'Boxes issues'
        'Wallpapers issues'
        'Personalization issues'
        'Widgets issues'
        'Mossling issues'
        'Parlo issues'
        'Search issues'
        'Screenshot issues'
        'Others')
      OnCloseUp = ComboBox_SubjectCloseUp
      OnSelect = ComboBox_SubjectSelect
    end
    object pnlRequestType2: TQvPanel
      Left = 13
      Top = 78
      Width = 270
      Height = 32
      object lblChooseType2: TQvImageButton
        Left = 0
        Top = 0
        Width = 270
        Height = 32
        Align = alClient
        ButtonCaptionAlignment = taLeftJustify
        TextOffset = 8
        TextRightMargin = 28
        ImageOption.Left = 43
        ImageOption.Top = 10
        ImageOption.Right = 43
        ImageOption.Bottom = 10
        Font.Height = -14
        Font.Name = 'Segoe UI'
        Font.Color = $FFFA9C3F
        OnClick = lblChooseType2Click
      end
    end
    object lblEmailAddr: TQvLabel
      Left = 304
      Top = 51
      Caption = 'Email Address:'
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      OnMouseDown = DragMouseDown
    end
    object edtMail: TQvEdit
      Left = 304
      Top = 78
      Width = 327
      Height = 32
      MaxLength = 200
      TextHint = 'Please enter your correct email here'
      TextLeftMargin = 6
      TextRightMargin = 6
      ImageOption.Left = 8
      ImageOption.Top = 8
      ImageOption.Right = 8
      ImageOption.Bottom = 8
      Font.Height = -14
      Font.Name = 'Segoe UI'
      FontNormal.Height = -14
      FontNormal.Name = 'Segoe UI'
      AllSkin.SkinClass = 'edit'
    end
    object lblBodyDesc: TQvLabel
      Left = 13
      Top = 126
      Caption = 'Description'
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      OnMouseDown = DragMouseDown
    end
    object btnMemoBg: TQvImageButton
      Left = 13
      Top = 153
      Width = 619
      Height = 155
      ImageOption.Left = 43
      ImageOption.Top = 10
      ImageOption.Right = 43
      ImageOption.Bottom = 10
    end
    object QvMemo_Body: TQvMemo
      Left = 21
      Top = 161
      Width = 603
      Height = 139
      BorderStyle = bsNone
      PlainText = True
      WordWrap = True
      ScrollBars = ssVertical
      AntiCopy = False
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      OnChange = QvMemo_BodyChange
      OnEnter = QvMemo_BodyEnter
      OnKeyDown = QvMemo_BodyKeyDown
    end
    object pnl_text: TQvPanel
      Left = 22
      Top = 163
      Width = 594
      Height = 38
      object lbl_text: TQvLabel
        Left = 0
        Top = 0
        Constraints.MaxWidth = 603
        WordWrap = True
        Cursor = crIBeam
        Font.Height = -14
        Font.Name = 'Segoe UI'
        OnClick = lbl_textClick
      end
    end
    object ButtonAdd: TQvImageButton
      Left = 13
      Top = 339
      Width = 100
      Height = 24
      Caption = 'Attachments'
      AutoSizeByText = True
      ButtonCaptionAlignment = taLeftJustify
      IconAlign = taLeftJustify
      IconOffset = 0
      TextOffset = 4
      Font.Height = -14
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      OnClick = ButtonAddClick
    end
    object ButtonAttachView: TQvImageButton
      Left = 116
      Top = 338
      Width = 24
      Height = 24
      Visible = False
      Hint = 'view'
      ShowHint = True
      OnClick = ButtonAttachViewClick
    end
    object btnSend: TQvImageButton
      Left = 521
      Top = 332
      Width = 110
      Height = 40
      Caption = 'Send'
      ImageOption.Left = 38
      ImageOption.Top = 10
      ImageOption.Right = 38
      ImageOption.Bottom = 10
      Font.Height = -14
      Font.Name = 'Segoe UI'
      OnClick = btnSendClick
      AllSkin.SkinClass = 'btn_blue'
    end
    object chkSend: TQvImageButton
      Left = 12
      Top = 396
      Width = 300
      Height = 20
      Caption = 'Also send us the debug file for investigation.'
      ShowCheckBox = True
      AutoSizeByText = True
      ButtonCaptionAlignment = taLeftJustify
      CheckBoxOffset = 0
      TextOffset = 20
      Font.Height = -12
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
    end
    object lblPrivacy: TQvLabel
      Left = 269
      Top = 396
      Caption = 'Privacy Policy'
      Cursor = crHandPoint
      Font.Height = -12
      Font.Name = 'Segoe UI'
      Font.Color = $FF2AF18E
      Font.Style = [fsUnderline]
      OnClick = lblPrivacyClick
    end
    object btnClose: TQvImageButton
      Left = 602
      Top = 1
      Width = 40
      Height = 30
      Anchors = [akTop, akRight]
      Hint = 'Close'
      ShowHint = True
      OnClick = btnCloseClick
      AllSkin.SkinClass = 'btn_close'
    end
    object QVTreeViewItem: TQvTreeView
      Left = 13
      Top = 116
      Width = 270
      Height = 242
      Visible = False
      ItemHeight = 32
      AllSkinItem.ItemControl = item_model
      OnGetData = QVTreeViewItemGetData
      object item_model: TQvPanel
        Left = 0
        Top = 0
        Width = 274
        Height = 32
        Visible = False
        OnClick = item_modelClick
        object lbl_default: TQvLabel
          Left = 16
          Top = 6
          Width = 236
          Height = 20
          AutoSize = False
          EllipsisPosition = epEndEllipsis
          Font.Height = -14
          Font.Name = 'Segoe UI'
          OnClick = item_modelClick
        end
      end
    end
    object Edit1: TEdit
      Left = -100
      Top = 238
      Width = 5
      Height = 27
    end
  end
  object QvMaskLayer: TQvMaskLayer
    MaskMode = mmNone
    MaskFilter = mfBlur
    AllSkin.SkinClass = 'mask'
  end
  object dlgAttach: TOpenDialog
  end
  object pmAttach: TQvSkinMenu
    Images = QvImageNoteList1
    OnShow = pmAttachShow
    AllSkin.SkinClass = 'menu'
  end
  object QvImageNote1: TQvImageNote
    Left = 0
    Top = 0
    Width = 16
    Height = 16
    Visible = False
    Items = <
      item
        Name = 'Picture_0'
        Picture.Text = (
          'imgname=images/icon_menu_remove.png')
      end
      item
        Name = 'Picture_1'
        Picture.Text = (
          'imgname=images/icon_menu_code.png')
      end>
  end
  object QvImageNoteList1: TQvImageNoteList
    ImgNote = QvImageNote1
  end
  object QvSkinStyle_Main: TQvSkinStyle
    RuntimePath = 'skin'
    SkinRccFile = 'black.dll'
    PublicRccFiles.Strings = (
      'public.rcc')
  end
  object QvFormSkin_Main: TQvFormSkin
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
