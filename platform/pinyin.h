// Pinyin tables of the soft keyboard's Chinese input: the 406 syllables the
// keyboard spells (lower-case ASCII, at most 6 letters, dictionary order
// with v for u-umlaut after u) and, for each, its GB2312 candidate
// characters most used first (two bytes each, NUL-terminated). Generated at
// build time from the Unicode Han database. Constant data, read by any thread.
#pragma once

constexpr int PINYIN_SYLLABLE_COUNT = 406;
constexpr int PINYIN_LETTERS_MAX = 6;  // longest syllable

extern const char *const PinyinSyllable[PINYIN_SYLLABLE_COUNT];
extern const char *const PinyinCandidate[PINYIN_SYLLABLE_COUNT];
extern const int PinyinCandidateTotal;  // characters over all lists
