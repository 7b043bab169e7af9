// Settings from the environment variable KGRS: entries separated by ";", each
// a key (blanks before it are not part of it) and an optional value, with an
// optional "IS" between them. Owns a private copy of the first 255
// characters of the variable.
#pragma once

// The value of the first entry with that key (case-blind), "" when the entry
// has no value, null when the variable or the key is absent. The text stays
// valid until the next lookup.
const char *env_lookup(const char *key);
// True when the first entry with that key has the value word, both compared
// without regard to case (a value with trailing spaces is another word).
bool env_is(const char *key, const char *word);
