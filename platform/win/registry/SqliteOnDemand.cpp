// SQLite, loaded when the registry first opens a hive rather than at every start of the
// program: its loading and relocation came to a sixth of a start's. The program may open it
// beforehand on another thread (rtl::PreloadLibraries). These definitions stand in for the
// functions the registry calls; each opens the library once and forwards. Without the library
// the program ends as the loader would have ended it at the start. The program links these in
// place of the library; tests and benchmarks link the library itself.

#include "platform/rtl/OnDemandLibrary.h"

#include <sqlite3.h>

TSL_ON_DEMAND_LIBRARY(Sqlite, "libsqlite3.so.0", "libsqlite3.so")

extern "C" {

int sqlite3_open_v2(const char *filename, sqlite3 **ppDb, int flags, const char *zVfs)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_open_v2);
    return fn(filename, ppDb, flags, zVfs);
}

int sqlite3_close(sqlite3* a0)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_close);
    return fn(a0);
}

int sqlite3_busy_timeout(sqlite3* a0, int ms)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_busy_timeout);
    return fn(a0, ms);
}

int sqlite3_exec(sqlite3* a0, const char *sql, int (*callback)(void*,int,char**,char**), void * a3, char **errmsg)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_exec);
    return fn(a0, sql, callback, a3, errmsg);
}

int sqlite3_prepare_v2(sqlite3 *db, const char *zSql, int nByte, sqlite3_stmt **ppStmt, const char **pzTail)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_prepare_v2);
    return fn(db, zSql, nByte, ppStmt, pzTail);
}

int sqlite3_finalize(sqlite3_stmt *pStmt)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_finalize);
    return fn(pStmt);
}

int sqlite3_bind_int64(sqlite3_stmt* a0, int a1, sqlite3_int64 a2)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_bind_int64);
    return fn(a0, a1, a2);
}

int sqlite3_bind_text(sqlite3_stmt* a0, int a1, const char* a2, int a3, void(*a4)(void*))
{
    TSL_ON_DEMAND(Sqlite, sqlite3_bind_text);
    return fn(a0, a1, a2, a3, a4);
}

int sqlite3_bind_blob(sqlite3_stmt* a0, int a1, const void* a2, int n, void(*a4)(void*))
{
    TSL_ON_DEMAND(Sqlite, sqlite3_bind_blob);
    return fn(a0, a1, a2, n, a4);
}

int sqlite3_step(sqlite3_stmt* a0)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_step);
    return fn(a0);
}

sqlite3_int64 sqlite3_column_int64(sqlite3_stmt* a0, int iCol)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_column_int64);
    return fn(a0, iCol);
}

const unsigned char * sqlite3_column_text(sqlite3_stmt* a0, int iCol)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_column_text);
    return fn(a0, iCol);
}

const void * sqlite3_column_blob(sqlite3_stmt* a0, int iCol)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_column_blob);
    return fn(a0, iCol);
}

int sqlite3_column_bytes(sqlite3_stmt* a0, int iCol)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_column_bytes);
    return fn(a0, iCol);
}

int sqlite3_changes(sqlite3* a0)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_changes);
    return fn(a0);
}

sqlite3_int64 sqlite3_last_insert_rowid(sqlite3* a0)
{
    TSL_ON_DEMAND(Sqlite, sqlite3_last_insert_rowid);
    return fn(a0);
}

} // extern "C"
