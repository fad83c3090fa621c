#include "services/startup/ServicesStartup.h"

#include "services/account/UserInfo.h"
#include "services/api/APIPostHelper.h"
#include "services/backuplist/BackupList.h"
#include "services/links/AppGotoHelper.h"

#include <chrono>
#include <thread>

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
    // A picture transfer still running uses the account and the client: it ends within its
    // request's time-out, and they must outlive it.
    for (int i = 0; i < 1600 && ImageTransfersRunning() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    FreeUserInfo();
    FreeAPIPostHelper();
    DoneBackupLists();
}

} // namespace services
