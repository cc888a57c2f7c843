// Included ahead of TinyXML's own sources where the build compiles them:
// TinyXML's isspace, isalpha, isalnum and tolower become the "C" locale's,
// whatever locale the host process runs under (see
// platform/ClassicCharacters.h). The standard headers TinyXML includes come
// first, so that the names below reach TinyXML's calls and nothing else.
#pragma once

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctype.h>
#include <iostream>
#include <sstream>
#include <string>

inline int zvk_classic_isspace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline int zvk_classic_isalpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline int zvk_classic_isalnum(int c) { return zvk_classic_isalpha(c) || (c >= '0' && c <= '9'); }
inline int zvk_classic_tolower(int c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; }

#define isspace zvk_classic_isspace
#define isalpha zvk_classic_isalpha
#define isalnum zvk_classic_isalnum
#define tolower zvk_classic_tolower
