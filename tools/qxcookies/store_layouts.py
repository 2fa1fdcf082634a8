"""Cookie stores with the browsers' own table layouts (the columns current
versions create), for the command's test and the demo. The same layouts as
crumbwatch/testing/cookie_store_fixture.h.

make_store(kind, path, rows): kind "firefox" or "chromium"; rows are
(host, name, value[, path]) tuples.
"""
import sqlite3

FIREFOX = """
PRAGMA journal_mode = WAL;
PRAGMA user_version = 16;
CREATE TABLE moz_cookies (id INTEGER PRIMARY KEY, originAttributes TEXT NOT NULL DEFAULT '', name TEXT,
 value TEXT, host TEXT, path TEXT, expiry INTEGER, lastAccessed INTEGER, creationTime INTEGER,
 isSecure INTEGER, isHttpOnly INTEGER, inBrowserElement INTEGER DEFAULT 0, sameSite INTEGER DEFAULT 0,
 rawSameSite INTEGER DEFAULT 0, schemeMap INTEGER DEFAULT 0, isPartitionedAttributeSet INTEGER DEFAULT 0,
 CONSTRAINT moz_uniqueid UNIQUE (name, host, path, originAttributes));
"""

CHROMIUM = """
CREATE TABLE meta(key LONGVARCHAR NOT NULL UNIQUE PRIMARY KEY, value LONGVARCHAR);
INSERT INTO meta VALUES('mmap_status','-1'),('version','24'),('last_compatible_version','24');
CREATE TABLE cookies(creation_utc INTEGER NOT NULL,host_key TEXT NOT NULL,top_frame_site_key TEXT NOT NULL,
 name TEXT NOT NULL,value TEXT NOT NULL,encrypted_value BLOB NOT NULL,path TEXT NOT NULL,
 expires_utc INTEGER NOT NULL,is_secure INTEGER NOT NULL,is_httponly INTEGER NOT NULL,
 last_access_utc INTEGER NOT NULL,has_expires INTEGER NOT NULL,is_persistent INTEGER NOT NULL,
 priority INTEGER NOT NULL,samesite INTEGER NOT NULL,source_scheme INTEGER NOT NULL,
 source_port INTEGER NOT NULL,last_update_utc INTEGER NOT NULL,source_type INTEGER NOT NULL,
 has_cross_site_ancestor INTEGER NOT NULL);
CREATE UNIQUE INDEX cookies_unique_index ON cookies(host_key, top_frame_site_key, has_cross_site_ancestor,
 name, path, source_scheme, source_port);
"""


def make_store(kind, path, rows):
    db = sqlite3.connect(path, isolation_level=None)
    db.executescript(FIREFOX if kind == "firefox" else CHROMIUM)
    db.execute("BEGIN")
    for row in rows:
        host, name, value = row[:3]
        cookie_path = row[3] if len(row) > 3 else "/"
        if kind == "firefox":
            db.execute("INSERT INTO moz_cookies (originAttributes, name, value, host, path, expiry, lastAccessed,"
                       " creationTime, isSecure, isHttpOnly) VALUES ('', ?, ?, ?, ?, 1900000000,"
                       " 1700000000000000, 1700000000000000, 0, 0)", (name, value, host, cookie_path))
        else:
            # Browsers keep the value encrypted ("v10" and the cipher text).
            db.execute("INSERT INTO cookies VALUES (13340000000000000, ?, '', ?, '', ?, ?, 13400000000000000,"
                       " 1, 0, 13340000000000000, 1, 1, 1, 0, 2, 443, 13340000000000000, 0, 0)",
                       (host, name, b"v10" + value.encode(), cookie_path))
    db.execute("COMMIT")
    db.close()


def stored(kind, path):
    """The (host, name) pairs the store holds, sorted."""
    db = sqlite3.connect(path)
    table, host = ("moz_cookies", "host") if kind == "firefox" else ("cookies", "host_key")
    rows = sorted(db.execute("SELECT %s, name FROM %s" % (host, table)).fetchall())
    db.close()
    return rows
