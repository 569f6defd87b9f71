#include "stream/trailing_tag.h"
// placeholder until implemented
const char* const GenreNames[148] = {};
int ReadTrailingTag(int, TrailingTag*) { return 0; }
