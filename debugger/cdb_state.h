// The debugger's state for the whole run.
#pragma once

struct CdbState {};
