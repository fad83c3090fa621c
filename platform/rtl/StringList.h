#pragma once
// TStrings and TStringList: lines of text with an object per line, name=value access, delimited
// and comma text, sorting with duplicate rules, update counting and change events, and loading
// and saving with encodings and byte-order marks.

#include "platform/rtl/Classes.h"
#include "platform/rtl/Event.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Streams.h"

#include <functional>
#include <vector>

namespace rtl {

class TStrings : public TPersistent {
    RTL_CLASS(TStrings, TPersistent)
public:
    ~TStrings() override = default;

    // --- The storage a descendant provides.
    virtual int Count() const = 0;
    virtual String Get(int index) const = 0;
    virtual void Put(int index, const String& s);
    virtual TObject* GetObject(int index) const { return nullptr; }
    virtual void PutObject(int index, TObject* object) {}
    virtual void Insert(int index, const String& s) = 0;
    virtual void InsertObject(int index, const String& s, TObject* object);
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    // In component streams the lines are the defined property "Strings", a list of strings.
    void DefineProperties(TFiler& Filer) override;

    // --- Lines.
    String operator[](int index) const { return Get(index); }
    String Strings(int index) const { return Get(index); }
    TObject* Objects(int index) const { return GetObject(index); }
    virtual int Add(const String& s);
    virtual int AddObject(const String& s, TObject* object);
    void Append(const String& s) { Add(s); }
    void AddStrings(const TStrings& source);
    void AddStrings(const std::vector<String>& lines);
    virtual void Assign(const TStrings& source);
    // From another TStrings; any other source as TPersistent decides.
    void Assign(TPersistent* Source) override;
    virtual int IndexOf(StringView s) const;
    int IndexOfObject(const TObject* object) const;
    void Exchange(int a, int b);
    void Move(int from, int to);
    bool Empty() const { return Count() == 0; }
    std::vector<String> ToVector() const;

    // --- Name=value lines. The name is the text before the first separator and the value all
    // after it (later separators included); a line with no separator has an empty name and value
    // (Names and ValueFromIndex), and IndexOfName never finds it.
    Char NameValueSeparator() const { return m_nameValueSeparator; }
    void SetNameValueSeparator(Char c) { m_nameValueSeparator = c; }
    String Names(int index) const;
    String ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const String& value);
    virtual int IndexOfName(StringView name) const;
    String Values(StringView name) const;
    // Sets a value; an empty value deletes the line, as the class library does.
    void SetValue(StringView name, const String& value);

    // --- Whole texts.
    String LineBreak() const { return m_lineBreak; }
    void SetLineBreak(String lineBreak) { m_lineBreak = std::move(lineBreak); }
    // Each line followed by the line break.
    String Text() const;
    // Splits at CR LF, LF or CR (or the line break when it is another text).
    virtual void SetText(StringView text);

    Char Delimiter() const { return m_delimiter; }
    void SetDelimiter(Char c) { m_delimiter = c; }
    Char QuoteChar() const { return m_quoteChar; }
    void SetQuoteChar(Char c) { m_quoteChar = c; }
    bool StrictDelimiter() const { return m_strictDelimiter; }
    void SetStrictDelimiter(bool strict) { m_strictDelimiter = strict; }
    // Lines joined by the delimiter; lines holding the delimiter, the quote, blanks or control
    // characters are quoted with doubled quotes inside.
    String DelimitedText() const;
    void SetDelimitedText(StringView text);
    // The same with "," and '"' (blanks also separate unless StrictDelimiter).
    String CommaText() const;
    void SetCommaText(StringView text);

    // --- Updates and events.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }
    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

    // --- Files and streams. Loading detects a byte-order mark; without one, `encoding` is used
    // (the code page when nullptr). Saving writes the encoding's preamble when WriteBOM is on.
    void LoadFromStream(TStream& stream, const TEncoding* encoding = nullptr);
    void LoadFromFile(const String& fileName, const TEncoding* encoding = nullptr);
    void SaveToStream(TStream& stream, const TEncoding* encoding = nullptr) const;
    void SaveToFile(const String& fileName, const TEncoding* encoding = nullptr) const;
    const TEncoding* Encoding() const { return m_encoding; } // what the last load found
    bool WriteBOM() const { return m_writeBOM; }
    void SetWriteBOM(bool on) { m_writeBOM = on; }

protected:
    virtual void Changed();
    virtual void Changing();
    virtual void SetUpdateState(bool updating) {}
    virtual bool CompareNames(StringView a, StringView b) const;

private:
    Char m_nameValueSeparator = u'=';
    Char m_delimiter = u',';
    Char m_quoteChar = u'"';
    bool m_strictDelimiter = false;
    bool m_writeBOM = true;
    String m_lineBreak = u"\r\n";
    int m_updateCount = 0;
    const TEncoding* m_encoding = nullptr;
};

enum class TDuplicates { dupIgnore, dupAccept, dupError };
using enum TDuplicates;

class TStringList : public TStrings {
    RTL_CLASS(TStringList, TStrings)
public:
    TStringList() = default;
    explicit TStringList(bool ownsObjects) : m_ownsObjects(ownsObjects) {}
    ~TStringList() override;

    int Count() const override { return int(m_items.size()); }
    String Get(int index) const override;
    void Put(int index, const String& s) override;
    TObject* GetObject(int index) const override;
    void PutObject(int index, TObject* object) override;
    int Add(const String& s) override;
    int AddPair(const String& name, const String& value) { return Add(name + NameValueSeparator() + value); }
    void Insert(int index, const String& s) override;
    void InsertObject(int index, const String& s, TObject* object) override;
    void Delete(int index) override;
    void Clear() override;
    int IndexOf(StringView s) const override;

    // Sorted lists keep ascending order (by CompareStrings) and refuse Insert; Find is a binary
    // search that gives the index of the match or of the place it would go.
    bool Sorted() const { return m_sorted; }
    void SetSorted(bool sorted);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates d) { m_duplicates = d; }
    bool CaseSensitive() const { return m_caseSensitive; }
    void SetCaseSensitive(bool on);
    bool OwnsObjects() const { return m_ownsObjects; }
    void SetOwnsObjects(bool on) { m_ownsObjects = on; }
    virtual bool Find(StringView s, int& index) const;
    virtual void Sort();
    using TStringListSortCompare = std::function<int(const TStringList& list, int a, int b)>;
    void CustomSort(const TStringListSortCompare& compare);
    // Without case, or (CaseSensitive) with case deciding only between otherwise equal texts.
    virtual int CompareStrings(StringView a, StringView b) const;

    // Reserves room for `capacity` lines.
    void SetCapacity(int capacity) { m_items.reserve(size_t(std::max(capacity, 0))); }

protected:
    struct Item {
        String text;
        TObject* object = nullptr;
    };
    void insertItem(int index, const String& s, TObject* object);
    void checkIndex(int index) const;
    std::vector<Item> m_items;

private:
    bool m_sorted = false;
    bool m_caseSensitive = false;
    bool m_ownsObjects = false;
    TDuplicates m_duplicates = dupIgnore;
};

} // namespace rtl
