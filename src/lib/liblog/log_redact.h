// Credentials never reach a sink: a message is cleaned before its record and its text line are
// made. Assumes credentials travel in URL form, as everywhere in this system.
#pragma once

#include "log_line.h"

// Replaces with "***" the password of every URL ("scheme://user:password@host") and the value of
// every "proxy_url" query key (the Base64 of a proxy URL, password included).
void log_redact(log_line &msg);
