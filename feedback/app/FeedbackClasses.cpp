#include "feedback/app/Designs.h"

#include "CommonLib/QvControl/buttons/QvImageButton.h"
#include "CommonLib/QvControl/forms/FormSkin.h"
#include "CommonLib/QvControl/imagenote/QvImageNote.h"
#include "CommonLib/QvControl/labels/QvLabel.h"
#include "CommonLib/QvControl/panels/QvPanel.h"
#include "CommonLib/QvControl/timer/QvTimer.h"
#include "platform/vcl/edit/Edit.h"
#include "platform/vcl/stdctrls/StdCtrls.h"

namespace feedback {

void RegisterFeedbackClasses()
{
    vcl::RegisterStandardClasses();
    vcl::RegisterEditClasses();
    qv::RegisterPanelClasses();
    rtl::RegisterClasses<qv::TQvLabel, qv::TQvImageButton, qv::TQvImageNote, qv::TQvTimer, qv::TQvFormSkin>();
}

} // namespace feedback
