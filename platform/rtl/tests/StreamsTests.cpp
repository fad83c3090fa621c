/*
 * Checks memory streams, file streams and the decoding of text by byte order marks. The memory
 * test is one running sequence whose steps build on the position and size left by earlier ones, so
 * they cannot be reordered. The file tests look at errors, at content that survives closing and
 * reopening, and at the access the open mode allows.
 */
#include "platform/rtl/Streams.h"
#include "platform/rtl/SysUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace rtl;

TEST(MemoryStream, SeekPastTheEndThenWriteFillsWithZeros)
{
    TMemoryStream m;
    m.WriteBuffer("ab", 2);
    EXPECT_EQ(m.Seek(5, soBeginning), 5);
    EXPECT_EQ(m.Size(), 2);          // seeking alone does not grow it
    uint8_t byte;
    EXPECT_EQ(m.Read(&byte, 1), 0);  // nothing to read out there
    m.WriteBuffer("z", 1);
    // The size was 2 and the position 5, so offsets 2 to 4 become zeros and the z lands at 5. The
    // position is now 6, which makes the next seek 6 - 2 = 4.
    EXPECT_EQ(m.Data(), (Bytes{'a', 'b', 0, 0, 0, 'z'}));
    EXPECT_EQ(m.Seek(-2, soEnd), 4);
    EXPECT_EQ(m.Seek(-10, soCurrent), 0); // never before the start
    m.SetSize(3);
    EXPECT_EQ(m.Position(), 0);
    EXPECT_EQ(m.Seek(0, soEnd), 3);
    m.SetSize(1);
    EXPECT_EQ(m.Position(), 1);        // a shrink pulls the position back
    EXPECT_THROW(m.ReadBuffer(&byte, 1), EReadError);
    m.SetPosition(0);
    EXPECT_EQ(m.ReadRemaining(), Bytes{'a'});

    // A write whose end would lie beyond the largest position fails instead of wrapping round.
    EXPECT_EQ(m.Seek(INT64_MAX - 1, soBeginning), INT64_MAX - 1);
    EXPECT_THROW(m.WriteBuffer("wxyz", 4), EWriteError);
    // The end would have been INT64_MAX - 1 + 4, past the signed range. The unchanged size shows
    // that the refused write stored nothing.
    EXPECT_EQ(m.Size(), 1);
    m.SetPosition(0);

    TMemoryStream copy;
    copy.CopyFrom(m, 0); // the whole source, from its start
    EXPECT_EQ(copy.Data(), Bytes{'a'});
    EXPECT_EQ(copy.TakeBytes(), Bytes{'a'});
    EXPECT_EQ(copy.Size(), 0);
}

TEST(FileStream, OpenErrorsSayWhichFileAndWhy)
{
    // The folder is missing as well as the file, so creating fails too and not just opening.
    const String missing = GetTempDir() + u"rtl-no-such-folder/none.txt";
    struct Case {
        unsigned mode;
        std::string message;
    } cases[] = {
        {fmOpenRead, "Cannot open file \"" + StringToUtf8(missing) + "\". No such file or directory"},
        {fmOpenReadWrite | fmShareDenyWrite, "Cannot open file \"" + StringToUtf8(missing) + "\". No such file or directory"},
        {fmCreate, "Cannot create file \"" + StringToUtf8(missing) + "\". No such file or directory"},
    };
    // The handlers also tie the exception type to the mode: fmCreate must fail with EFCreateError
    // and the opening modes with EFOpenError.
    for (const auto& c : cases) {
        try {
            TFileStream f(missing, c.mode);
            ADD_FAILURE() << "opened";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), c.message);
            EXPECT_NE(c.mode, unsigned(fmCreate));
        } catch (const EFCreateError& e) {
            EXPECT_EQ(StringToUtf8(e.Message()), c.message);
            EXPECT_EQ(c.mode, unsigned(fmCreate));
        }
    }
    // A folder is no file.
    EXPECT_THROW(TFileStream(GetTempDir(), fmOpenRead), EFOpenError);
}

TEST(FileStream, CreateReadWriteAndTruncate)
{
    // The process ID keeps test programs that run at the same time from sharing the file.
    const String path = GetTempDir() + u"rtl-stream-" + IntToStr(::getpid()) + u".bin";
    {
        TFileStream f(path, fmCreate);
        f.WriteBuffer("hello world", 11);
        f.SetSize(5);
        // The position was 11 after the write; cutting the file to 5 bytes pulls it back to the
        // new end.
        EXPECT_EQ(f.Position(), 5);
    }
    {
        TFileStream f(path, fmOpenReadWrite);
        // Opening for reading and writing keeps the content, unlike fmCreate; the seek to the end
        // then makes the next write an append.
        EXPECT_EQ(f.Size(), 5);
        f.Seek(0, soEnd);
        f.WriteBuffer("!", 1);
    }
    TMemoryStream m;
    m.LoadFromFile(path);
    EXPECT_EQ(m.Data(), (Bytes{'h', 'e', 'l', 'l', 'o', '!'}));
    {
        TFileStream f(path, fmOpenRead);
        EXPECT_THROW(f.WriteBuffer("x", 1), EWriteError); // opened for reading only
    }
    DeleteFile(path);
}

TEST(Encoding, ByteOrderMarksDecideAndAreSkipped)
{
    // After the mark FF FE the units are little-endian: 3D D8 00 DE reads as D83D DE00, the
    // surrogate pair of U+1F600. A lone surrogate passes through unchanged, while half a unit at
    // the end becomes U+FFFD.
    struct Case {
        Bytes bytes;
        const TEncoding* found;
        String text;
    } cases[] = {
        {{0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA9}, &TEncoding::UTF8(), u"a\u00E9"},
        {{0xFF, 0xFE, 'a', 0, 0x3D, 0xD8, 0x00, 0xDE}, &TEncoding::Unicode(), u"a\U0001F600"},
        {{0xFE, 0xFF, 0, 'a', 0xD8, 0x3D}, &TEncoding::BigEndianUnicode(), u"a\xD83D"},
        {{'a', 0xE9, 0x80}, &TEncoding::Default(), u"a\u00E9\u20AC"}, // no mark: the code page
        {{0xFF, 0xFE, 'a'}, &TEncoding::Unicode(), u"\uFFFD"},          // a dangling odd byte
        {{}, &TEncoding::Default(), u""},
    };
    for (const auto& c : cases) {
        const TEncoding* detected = nullptr;
        EXPECT_EQ(DecodeText(c.bytes.data(), c.bytes.size(), nullptr, &detected), c.text);
        // Encodings are compared by address, so an accessor has to return the same object on each
        // call.
        EXPECT_EQ(detected, c.found);
    }
    // A fallback is used only when there is no mark.
    const Bytes utf8 = {'a', 0xC3, 0xA9};
    EXPECT_EQ(DecodeText(utf8.data(), utf8.size(), &TEncoding::UTF8NoBOM()), u"a\u00E9");

    TStringStream s(u"x\u00E9", TEncoding::Unicode());
    // The stream holds the bare text, two bytes a character with the low byte first, and no byte
    // order mark.
    EXPECT_EQ(s.Data(), (Bytes{'x', 0, 0xE9, 0}));
    s.Seek(0, soEnd);
    s.WriteString(u"!");
    EXPECT_EQ(s.DataString(), u"x\u00E9!");
}
