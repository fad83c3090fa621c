/*
 * Fills the class registry with the control classes that the form designs refer to by name, in one
 * pass that does its work once per process. The standard and edit classes go in ahead of the
 * skinned ones, and the transparent label comes last because it takes over a name registered
 * before it.
 */
#include "feedback/app/Designs.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/combobox/QvComboBox.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/edit/QvEdit.h"
#include "CommonLib/QvControl/edit/QvMemo.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/masklayer/QvMaskLayer.h"
#include "CommonLib/QvControl/menu/QvSkinMenu.h"
#include "CommonLib/QvControl/skin/QvSkinStyle.h"
#include "CommonLib/QvControl/treeview/TQvTreeView.h"
#include "CommonLib/QvControl/labels/LabelTransparent.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/options/QvAutoAlign.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace feedback {

void RegisterFeedbackClasses()
{
    // Set before the registrations run, so that a repeated call, or one made from inside them,
    // returns at once.
    static bool done = false;
    if (done) return;
    done = true;
    qv::InstallControlParts();
    vcl::RegisterStandardClasses();
    vcl::RegisterEditClasses();
    qv::RegisterPanelClasses();
    rtl::RegisterClasses<qv::TQvLabel, qv::TQvImageButton, qv::TQvTimer, qv::TQvFormSkin, qv::TQvEdit,
                         qv::TQvMemo, qv::TQvMaskLayer, qv::TQvSkinMenu, qv::TQvSkinStyle>();
    qv::RegisterImageNoteClasses();
    qv::RegisterTreeViewClasses();
    qv::RegisterComboBoxClasses();
    qv::StartTransparentLabel(); // the plain label's name, after the class library's own
}

} // namespace feedback
