// The table of module resources.

#include "platform/win/process/Resources.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace win {

namespace {

// Changes a to z only; other letters, such as accented ones, must match exactly.
std::u16string Folded(const std::u16string& name)
{
    std::u16string out = name;
    for (char16_t& c : out)
        if (c >= u'a' && c <= u'z') c = char16_t(c - u'a' + u'A');
    return out;
}

using Key = std::tuple<HMODULE, UINT, std::u16string>;

struct Table {
    std::mutex lock;
    std::map<Key, std::shared_ptr<const std::vector<uint8_t>>> items;
    std::vector<std::shared_ptr<const std::vector<uint8_t>>> retired; // replaced data stays readable
};

Table& Resources()
{
    // Never deleted, so lookups made while static objects are destroyed still work.
    static Table* table = new Table(); // lives with the process
    return *table;
}

} // namespace

void AddModuleResource(HMODULE module, UINT type, const std::u16string& name, std::vector<uint8_t> data)
{
    Table& t = Resources();
    std::lock_guard guard(t.lock);
    // A new key yields an empty pointer here, which tells an addition from a replacement.
    auto& slot = t.items[Key{module, type, Folded(name)}];
    if (slot) t.retired.push_back(slot);
    slot = std::make_shared<const std::vector<uint8_t>>(std::move(data));
}

void RemoveModuleResource(HMODULE module, UINT type, const std::u16string& name)
{
    Table& t = Resources();
    std::lock_guard guard(t.lock);
    auto it = t.items.find(Key{module, type, Folded(name)});
    if (it == t.items.end()) return;
    // Retired before the erase, which would otherwise drop the table's reference and free bytes a
    // reader may still use.
    t.retired.push_back(it->second);
    t.items.erase(it);
}

const std::vector<uint8_t>* FindModuleResource(HMODULE module, UINT type, const std::u16string& name)
{
    Table& t = Resources();
    std::lock_guard guard(t.lock);
    auto it = t.items.find(Key{module, type, Folded(name)});
    // The raw pointer is used after the lock is released. That works because the bytes are const
    // and their owner moves to retired when the entry goes.
    return it == t.items.end() ? nullptr : it->second.get();
}

std::u16string ResourceIdName(int id)
{
    std::u16string out = u"#";
    for (char c : std::to_string(id)) out.push_back(char16_t(c));
    return out;
}

} // namespace win
