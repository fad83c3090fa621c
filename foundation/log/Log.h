#pragma once
// The product's log: time-stamped text lines in one UTF-16 LE file per program, shared by the
// product's processes.
//
// Every line is "yyyy-mm-dd hh:nn:ss.zzz" + two blanks + the text + CR LF, the file starts with the
// byte-order mark FF FE. By default the file is opened for one line and closed again, so several
// processes can write it in turn; while a writer has it open no other writer may (an advisory lock
// that all of the product's writers take), and a writer that finds it held for longer than one line
// takes moves to the next free sibling ("app_1.log", "app_2.log", ...). A file at its size limit is
// copied to ".bak1" (older backups shift up to ".bak2" ...) and started anew. Detail lines are
// written only while a file "detaillog.ldt" lies beside the executable.

#include "platform/rtl/Object.h"
#include "platform/rtl/String.h"

#include <cstdint>
#include <mutex>

namespace foundation {

using rtl::String;

constexpr int32_t DefaultLogFileSizeMax = 5242880;
constexpr uint8_t DefaultBakLogCount = 1;

// One open log file. The constructor opens (or creates) the file, falling back to numbered
// siblings; it raises rtl::Exception when no file can be created at all.
class TLogObj : public rtl::TObject {
public:
    explicit TLogObj(const String& ALogFile);
    ~TLogObj() override;

    // Writes one line (rotating first when the file has reached FileSizeMax). Raises on a failed
    // write; the line is then lost.
    void WriteLog(const String& LogContent);

    const String& LogFileName() const { return FLogFileName; }
    uint8_t BakLogCount() const { return FBakLogCount; }
    void SetBakLogCount(uint8_t count) { FBakLogCount = count; }
    bool WriteDT() const { return FWriteDT; }
    void SetWriteDT(bool on) { FWriteDT = on; }
    int32_t FileSizeMax() const { return FFileSizeMax; }
    void SetFileSizeMax(int32_t size) { FFileSizeMax = size; }

private:
    void WriteLogLine(const String& LogContent);
    void Rotate();
    void WriteAll(const void* data, size_t size);

    std::mutex CS;
    String ModuleFileName;
    String FLogFileName;
    int FS = -1; // the open file, locked against other writers while open
    int64_t FFileSize = 0; // 64 bits: an existing file may be larger than any limit
    int32_t FFileSizeMax = DefaultLogFileSizeMax;
    uint8_t FBakLogCount = DefaultBakLogCount;
    bool FWriteDT = true;
};

// The process-wide manager: owns the file object, creates it on demand for the configured name.
class TLogManage : public rtl::TObject {
public:
    TLogManage();
    ~TLogManage() override;

    // Writes a line; never raises. A detail line is dropped unless the detail switch is on.
    void WriteToLog(const String& LogContent, bool IsDetail = false);

    uint8_t BakLogCount() const;
    void SetBakLogCount(uint8_t count);
    bool ShareWrite() const;
    void SetShareWrite(bool on);
    String LogFile() const;
    // Keeps an open file when it already is that file (names compared without case).
    void SetLogFile(const String& fileName);
    bool WriteDT() const;
    void SetWriteDT(bool on);
    int32_t FileSizeMax() const;
    void SetFileSizeMax(int32_t size);

    // The folder looked at for "detaillog.ldt": the executable's folder unless set otherwise
    // (tests point it at a folder of their own).
    String DetailSwitchFolder() const;
    void SetDetailSwitchFolder(const String& folder);
    bool DetailLogEnabled() const;

private:
    TLogObj* FLogObj = nullptr;
    uint8_t FBakLogCount = DefaultBakLogCount;
    mutable std::mutex FCS;
    bool FShareWrite = true;
    String FLogFile;
    bool FWriteDT = true;
    int32_t FFileSizeMax = DefaultLogFileSizeMax;
    String FDetailSwitchFolder;
};

// The process-wide manager, created on first use and freed at exit.
TLogManage& GetLogManage();
void WriteLog(const String& text, bool IsDetail = false);
void SetLogFile(const String& fileName);

} // namespace foundation
