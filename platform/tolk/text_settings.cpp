// WRSH_CHARSET and WRSH_ESCAPES: their values, and the settings taken from them.
#include "platform/tolk/text_settings.h"

#include <strings.h>

#include "platform/posix/setting.h"

namespace tolk {
namespace {

TextSettings current;

}  // namespace

bool read_text_settings(std::string& why) {
    TextSettings taken;
    // Character set names are compared without regard to case, as they are everywhere else.
    if (const char* charset = posix::setting("WRSH_CHARSET")) {
        if (strcasecmp(charset, "utf-8") != 0 && strcasecmp(charset, "utf8") != 0) {
            why = std::string("unknown character set \"") + charset + "\" in WRSH_CHARSET (utf-8)";
            return false;
        }
        taken.decode_utf8 = true;
    }
    if (const char* escapes = posix::setting("WRSH_ESCAPES")) {
        if (std::string(escapes) != "skip") {
            why = std::string("unknown escape handling \"") + escapes + "\" in WRSH_ESCAPES (skip)";
            return false;
        }
        taken.skip_escapes = true;
    }
    current = taken;
    return true;
}

TextSettings text_settings() {
    return current;
}

}  // namespace tolk
