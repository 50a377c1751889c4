// Resource numbers shared by the resource script and the code.
#pragma once

#define IDB_SHARE 101
#define ISOLATION_MANIFEST 2
