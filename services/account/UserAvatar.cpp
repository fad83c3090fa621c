// The account's picture and nick name: the picture the user picks is cut to a square of at most
// 256 pixels, stored as a PNG in the per-user data folder, uploaded and shown round; pictures
// the service or an outside provider holds are downloaded in the background.

#include "services/account/UserInfo.h"

#include "foundation/environment/ProductEnvironment.h"
#include "foundation/finders/WindowFinders.h"
#include "foundation/folders/AppFrame.h"
#include "foundation/http/IcsMultiPart.h"
#include "platform/packs/http/HttpCli.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Threads.h"
#include "services/avatar/AvatarPicture.h"
#include "services/config/CappedStream.h"
#include "services/config/ServiceSettings.h"

#include <algorithm>
#include <atomic>

namespace services {

using qv::TPngImage;

namespace {

// Counts live transfer objects: raised in the constructor, lowered in the destructor, and read
// through ImageTransfersRunning. It is atomic because a transfer may be created on one thread and
// freed on another.
std::atomic<int> transfersRunning{0};

// TPngImage objects are given back through their own Free(), so the default deleter of unique_ptr
// must not be used for them.
struct PngRelease {
    void operator()(TPngImage* p) const
    {
        if (p) p->Free();
    }
};
using PngPtr = std::unique_ptr<TPngImage, PngRelease>;

bool savePng(TPngImage& picture, const String& path)
{
    const rtl::Bytes bytes = picture.SaveToBytes();
    // The write is tried only when the folder is there or could be made, so false covers either
    // failure.
    return rtl::ForceDirectories(rtl::ExtractFileDir(path)) && rtl::WriteFileAtomic(path, bytes.data(), bytes.size());
}

// The download (FUrl) or upload (empty FUrl) of one avatar picture; it frees itself.
class TImageDownUpThread : public rtl::TThread {
public:
    TImageDownUpThread(String a_Url, String a_File) : FUrl(std::move(a_Url)), FFile(std::move(a_File))
    {
        ++transfersRunning;
        SetFreeOnTerminate(true);
        // Starting comes last: Execute reads FUrl and FFile, and the free-on-terminate flag has to
        // be set before the thread can end.
        Start();
    }
    ~TImageDownUpThread() override { --transfersRunning; }

protected:
    void Execute() override
    {
        try {
            if (FUrl.empty()) {
                // The account is looked up when the thread runs, since none may exist by then. The
                // upload's result is dropped and no sync message follows it.
                if (TUserInfo* account = UserInfo()) account->UploadUserAvatar(FFile);
                return;
            }
            if (Download()) {
                if (win::HWND settings = foundation::FindSettingsWindow()) win::PostMessageW(settings, MSG_ACCOUNT_SYNC, 0, 0);
            }
        } catch (...) {
            // silent: no file, no message
        }
    }

private:
    bool Download()
    {
        // Any other scheme, and an empty URL, is refused before a connection or file is made.
        if (!rtl::StartsText(u"https://", FUrl) && !rtl::StartsText(u"http://", FUrl)) return false;
        TCappedMemoryStream received;
        packs::TSslHttpCli client;
        auto context = foundation::NewProductSslContext();
        client.SetURL(FUrl);
        client.SetSslContext(context.get());
        client.SetTimeout(15);
        client.SetRcvdStream(&received);
        {
            // The download takes the API helper's request lock, so it waits for whoever holds that
            // lock; with no helper it runs unlocked. The inner block releases the lock before the
            // slower file work below.
            TAPIPostHelper* api = APIPostHelper();
            std::unique_lock<std::recursive_mutex> lock;
            if (api) lock = std::unique_lock(api->RequestLock());
            client.Get();
        }
        String disposition;
        const rtl::TStringList& headers = client.RcvdHeader();
        // Splits at the first colon, so "Content-Disposition: attachment; filename=a.jpg" leaves
        // "attachment; filename=a.jpg". If the header is repeated, the last one wins.
        for (int i = 0; i < headers.Count(); ++i) {
            const String line = headers[i];
            const size_t colon = line.find(u':');
            if (colon != String::npos && rtl::SameText(rtl::Trim(line.substr(0, colon)), u"content-disposition"))
                disposition = rtl::Trim(line.substr(colon + 1));
        }
        const String name = disposition.empty() ? String() : GetDispositionFileName(disposition);
        const std::string bytes = received.Text();
        if (!rtl::ForceDirectories(rtl::ExtractFileDir(FFile))) return false;
        // Without a file name in the headers the bytes go to FFile unchanged. With one, they are
        // first stored under that name, then decoded and rewritten to FFile as PNG; the first copy
        // stays on disk.
        if (name.empty()) return rtl::WriteFileAtomic(FFile, bytes.data(), bytes.size());
        const String original = rtl::IncludeTrailingPathDelimiter(rtl::ExtractFileDir(FFile)) + name;
        if (!rtl::WriteFileAtomic(original, bytes.data(), bytes.size())) return false;
        PngPtr picture(LoadAvatarPicture(original));
        return picture && savePng(*picture, FFile);
    }

    String FUrl;
    String FFile;
};

} // namespace

void StartImageDownUp(const String& url, const String& file) { new TImageDownUpThread(url, file); }

int ImageTransfersRunning() { return transfersRunning.load(); }

// With isSelect the user picks a new picture, which is stored, uploaded and shown; otherwise the
// stored one is shown. Exceptions, including those from the two callbacks, turn into false.
bool TUserInfo::GetUserAvatar(int width, int height, bool isSelect, const TPickFile& pickFile, const TShowPicture& show)
{
    try {
        String path = OwnAvatarFile();
        const String mask = AvatarMaskFile(ServicesProgramFolder(), width, height);
        if (isSelect) {
            // Only the first dialog starts in the pictures folder; later ones start where the last
            // existing file was picked.
            if (!FAvatarDialogMade) {
                FAvatarDialogMade = true;
                FAvatarDialogFolder = foundation::GetSpecialFolder(foundation::CSIDL_MYPICTURES);
            }
            const String picked = pickFile ? pickFile(FAvatarDialogFolder, AvatarDialogFilter) : String();
            // A cancelled dialog, or no pickFile at all, skips this block and still returns true
            // with nothing changed.
            if (!picked.empty() && rtl::FileExists(picked)) {
                FAvatarDialogFolder = rtl::ExtractFilePath(picked);
                TPngImage* picture = LoadAvatarPicture(picked);
                if (!picture) return false;
                // The shorter side sets the square: a 120 by 90 request passes 90.
                CropAvatarImage(picture, std::min(width, height));
                PngPtr owned(picture);
                // The file must be saved before the transfer starts, because the upload thread
                // reads it from disk. True is returned without waiting for the upload.
                if (path.empty() || !savePng(*picture, path)) return false;
                StartImageDownUp({}, path);
                PngPtr shown(MaskedAvatar(*picture, width, height, mask));
                if (shown && show) show(*shown);
            }
            return true;
        }
        // The provider's picture is only a fallback for login type 3; an existing own picture
        // wins.
        if (!rtl::FileExists(path) && GetLoginType() == 3) path = ProviderPictureFile();
        if (path.empty() || !rtl::FileExists(path)) return false;
        PngPtr picture(LoadAvatarPicture(path));
        if (!picture) return false;
        picture->SetAlphaPreMultiplied(true);
        PngPtr shown(MaskedAvatar(*picture, width, height, mask));
        if (!shown) return false;
        if (show) show(*shown);
        return true;
    } catch (...) {
        return false;
    }
}

// Uses the same precedence as GetUserAvatar, but returns an empty string when no picture file
// exists.
String TUserInfo::GetUserAvatarPicPath()
{
    const String own = OwnAvatarFile();
    if (!own.empty() && rtl::FileExists(own)) return own;
    if (GetLoginType() == 3) {
        const String provider = ProviderPictureFile();
        if (!provider.empty() && rtl::FileExists(provider)) return provider;
    }
    return {};
}

bool TUserInfo::RemoveUserAvatar()
{
    const String own = OwnAvatarFile();
    // The local picture goes first, so it stays deleted even when the service refuses and the
    // result is false.
    if (!own.empty() && rtl::FileExists(own)) rtl::DeleteFile(own);
    TUserInfoModify_PostData data;
    data.token = CurrentToken();
    // Here the field holds the literal word "avatar", while UploadUserAvatar puts a file path in
    // it.
    data.avatar = u"avatar";
    return APIPostHelper()->PostUserRemoveInfo(data).Status;
}

bool TUserInfo::RefreshUserNick(const String& nick)
{
    // Trimming serves only this blank check; the nick is sent and stored with its spaces. Memory
    // and the account file change only after the service has accepted it, so a refusal leaves the
    // old nick in both.
    if (rtl::Trim(nick).empty()) return false;
    TUserInfoModify_PostData data;
    data.token = CurrentToken();
    data.nick = nick;
    if (!APIPostHelper()->PostUserEdit(data).Status) return false;
    FUserLoginInfo.nick = nick;
    RefreshLocalUserInfo(false);
    return true;
}

// Runs on the transfer thread when called from Execute. A missing file or helper gives false
// without a request.
bool TUserInfo::UploadUserAvatar(const String& file)
{
    if (!rtl::FileExists(file)) return false;
    TUserInfoModify_PostData data;
    data.token = CurrentToken();
    data.avatar = file;
    TAPIPostHelper* api = APIPostHelper();
    return api && api->PostUserEdit(data).Status;
}

} // namespace services
