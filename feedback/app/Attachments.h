#pragma once
// The attachment limits of one feedback: at most five files of at most 10 MB together, counted
// over the attached files and the whole new selection (files attached already included).

#include "platform/rtl/String.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace feedback {

inline constexpr int kMaxAttachmentCount = 5;
inline constexpr int64_t kMaxAttachmentBytes = int64_t(10) * 1024 * 1024;

enum class TAttachCheck { Ok, TooMany, TooLarge };

using TFileSizeOf = std::function<int64_t(const rtl::String& path)>;

// Whether the selection may be added to the attached files.
TAttachCheck CheckAttachSelection(const std::vector<rtl::String>& attached, const std::vector<rtl::String>& selected,
                                  const TFileSizeOf& sizeOf);
// Appends each selected path that is not attached yet (compared without regard to case), in order.
void AppendAttachments(std::vector<rtl::String>& attached, const std::vector<rtl::String>& selected);
// Removes the last entry equal to path (both trimmed, with regard to case); false when none is.
bool RemoveAttachment(std::vector<rtl::String>& attached, const rtl::String& path);

} // namespace feedback
