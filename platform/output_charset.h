// The character set the user's locale asks for, and text put into it.
//
// The locale is read as the host's programs read it: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty; its character set is the
// part after the '.' (up to an '@'), and it is UTF-8 when that reads
// "utf8" without regard to case, '-' and '_' ("en_US.UTF-8", "C.utf8").
// Anything else, or no locale at all (the host's "C"), is plain ASCII.
// Read once: the program never changes its environment.
#pragma once

#include <string>
#include <string_view>

namespace qkyt::platform {

// Whether the locale's character set is UTF-8 (per the rule above).
bool LocaleIsUtf8();
// The same rule for given values of LC_ALL, LC_CTYPE and LANG (null: unset).
bool LocaleIsUtf8(const char* all, const char* ctype, const char* lang);

// UTF-8 text as the locale's character set shows it: as it is under a UTF-8
// locale; otherwise every character beyond ASCII becomes an ASCII stand-in:
// the box lines '-' and '|', their corners and joints '+', the block
// characters '#', the small square '.', the no-break space a blank, and
// anything else '?' (one for each character; a byte that is no UTF-8 too).
std::string ForLocale(std::string_view utf8);
// ForLocale for a locale chosen by the caller.
std::string ForCharset(std::string_view utf8, bool utf8Locale);

}  // namespace qkyt::platform
