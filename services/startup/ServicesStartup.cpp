#include "services/startup/ServicesStartup.h"

#include "services/account/UserInfo.h"
#include "services/api/APIPostHelper.h"
#include "services/backuplist/BackupList.h"
#include "services/links/AppGotoHelper.h"

namespace services {

void StartServices()
{
    InitBackupLists();
    CreateAPIPostHelper();
    CreateUserInfo();
    InitAppGoto();
}

void StopServices()
{
    DoneAppGoto();
    FreeUserInfo();
    FreeAPIPostHelper();
    DoneBackupLists();
}

} // namespace services
