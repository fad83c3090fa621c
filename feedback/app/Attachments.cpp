/*
 * Checks a new selection against the limits and edits the caller's list of attached paths, keeping
 * nothing between calls. The check changes neither list, so a caller runs it first and appends
 * only on Ok, since appending tests no limit itself.
 */
#include "feedback/app/Attachments.h"

#include "platform/rtl/SysUtils.h"

#include <algorithm>

namespace feedback {

TAttachCheck CheckAttachSelection(const std::vector<rtl::String>& attached, const std::vector<rtl::String>& selected,
                                  const TFileSizeOf& sizeOf)
{
    if (attached.size() + selected.size() > size_t(kMaxAttachmentCount)) return TAttachCheck::TooMany;
    int64_t total = 0;
    for (const auto* list : {&selected, &attached})
        for (const rtl::String& path : *list) {
            // A negative size counts as zero, so that it cannot lower the total of the other
            // files.
            total += std::max<int64_t>(0, sizeOf(path));
            if (total > kMaxAttachmentBytes) return TAttachCheck::TooLarge;
        }
    return TAttachCheck::Ok;
}

void AppendAttachments(std::vector<rtl::String>& attached, const std::vector<rtl::String>& selected)
{
    for (const rtl::String& path : selected) {
        // Looks in the list as it grows, so a path that occurs twice in one selection is added
        // once.
        const bool held = std::any_of(attached.begin(), attached.end(),
                                      [&](const rtl::String& a) { return rtl::AnsiSameText(a, path); });
        if (!held) attached.push_back(path);
    }
}

bool RemoveAttachment(std::vector<rtl::String>& attached, const rtl::String& path)
{
    const rtl::String wanted = rtl::Trim(path);
    for (size_t i = attached.size(); i-- > 0;)
        if (rtl::Trim(attached[i]) == wanted) {
            attached.erase(attached.begin() + std::ptrdiff_t(i));
            return true;
        }
    return false;
}

} // namespace feedback
