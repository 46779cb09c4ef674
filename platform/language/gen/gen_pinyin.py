#!/usr/bin/env python3
"""Builds the pinyin input's candidate lists from the Unicode Han database.

Usage: gen_pinyin.py Unihan_Readings.txt.bz2 Unihan_DictionaryLikeData.txt.bz2 OUT.cpp

For each of the 406 syllables the soft keyboard knows (the syllable set is
fixed by the recorder's input rules), every GB2312 character read with that
syllable in modern Mandarin (kMandarin, kHanyuPinlu, kXHC1983, kTGHZ2013;
tones dropped, u-umlaut written v) is listed once, most used first: by the
reading's count in the Hanyu Pinlu corpus, then the character's main
reading before its other readings, then kFrequency, then GB2312 level 1
before level 2, then code order. A syllable left without a character stops
the build.
"""
import bz2
import sys
import unicodedata

SYLLABLES = """
a ai an ang ao ba bai ban bang bao bei ben beng bi bian biao bie bin bing bo bu
ca cai can cang cao ce cen ceng cha chai chan chang chao che chen cheng chi chong
chou chu chuai chuan chuang chui chun chuo ci cong cou cu cuan cui cun cuo da dai
dan dang dao de deng di dia dian diao die ding diu dong dou du duan dui dun duo e
ei en er fa fan fang fei fen feng fo fou fu ga gai gan gang gao ge gei gen geng
gong gou gu gua guai guan guang gui gun guo ha hai han hang hao he hei hen heng
hong hou hu hua huai huan huang hui hun huo ji jia jian jiang jiao jie jin jing
jiong jiu ju juan jue jun ka kai kan kang kao ke ken keng kong kou ku kua kuai
kuan kuang kui kun kuo la lai lan lang lao le lei leng li lia lian liang liao lie
lin ling liu long lou lu lv luan lue lun luo m ma mai man mang mao me mei men
meng mi mian miao mie min ming miu mo mou mu n na nai nan nang nao ne nei nen
neng ng ni nian niang niao nie nin ning niu nong nou nu nv nuan nue nuo o ou pa
pai pan pang pao pei pen peng pi pian piao pie pin ping po pou pu qi qia qian
qiang qiao qie qin qing qiong qiu qu quan que qun ran rang rao re ren reng ri
rong rou ru ruan rui run ruo sa sai san sang sao se sen seng sha shai shan shang
shao she shei shen sheng shi shou shu shua shuai shuan shuang shui shun shuo si
song sou su suan sui sun suo ta tai tan tang tao te tei teng ti tian tiao tie
ting tong tou tu tuan tui tun tuo wa wai wan wang wei wen weng wo wu xi xia xian
xiang xiao xie xin xing xiong xiu xu xuan xue xun ya yan yang yao ye yi yin ying
yo yong you yu yuan yue yun za zai zan zang zao ze zei zen zeng zha zhai zhan
zhang zhao zhe zhen zheng zhi zhong zhou zhu zhua zhuai zhuan zhuang zhui zhun
zhuo zi zong zou zu zuan zui zun zuo
""".split()

READING_FIELDS = ("kMandarin", "kHanyuPinlu", "kXHC1983", "kTGHZ2013")


def toneless(reading):
    """'lǘ' -> 'lv', 'lüè' -> 'lue', 'ňg' -> 'ng'; None for anything else."""
    out = []
    for ch in unicodedata.normalize("NFD", reading.lower()):
        if ch == "\u0308" and out and out[-1] == "u":
            out[-1] = "v"
        elif unicodedata.combining(ch):
            continue
        elif "a" <= ch <= "z":
            out.append(ch)
        else:
            return None
    s = "".join(out)
    # The keyboard spells lu:e and nu:e as lue and nue (lv and nv alone).
    return {"lve": "lue", "nve": "nue"}.get(s, s) or None


def readings_of(field, value):
    """Toneless readings of one Unihan field value, with Pinlu counts."""
    found = []
    for item in value.split():
        count = None
        if field == "kHanyuPinlu" and "(" in item:
            item, _, rest = item.partition("(")
            count = int(rest.rstrip(")"))
        if ":" in item:  # dictionary position before the reading(s)
            item = item.split(":", 1)[1]
        for r in item.split(","):
            s = toneless(r)
            if s:
                found.append((s, count))
    return found


def load(path):
    with bz2.open(path, "rt", encoding="utf-8") as f:
        for line in f:
            if line.startswith("U+"):
                code, field, value = line.rstrip("\n").split("\t", 2)
                yield int(code[2:], 16), field, value


def gb2312_characters():
    """(unicode code point, GB2312 bytes, level) of every GB2312 hanzi."""
    for hi in range(0xB0, 0xF8):
        for lo in range(0xA1, 0xFF):
            raw = bytes((hi, lo))
            try:
                ch = raw.decode("gb2312")
            except UnicodeDecodeError:
                continue
            yield ord(ch), raw, 1 if hi < 0xD8 else 2


def c_literal(data):
    return '"' + "".join('\\x%02X' % b for b in data) + '"'


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    readings_path, dictlike_path, out_path = sys.argv[1:]
    wanted = {cp: (raw, level) for cp, raw, level in gb2312_characters()}
    readings = {}   # code point -> {syllable: pinlu count or 0}
    main_reading = {}
    for cp, field, value in load(readings_path):
        if cp not in wanted or field not in READING_FIELDS:
            continue
        per = readings.setdefault(cp, {})
        for s, count in readings_of(field, value):
            per[s] = max(per.get(s, 0), count or 0)
            if field == "kMandarin" and cp not in main_reading:
                main_reading[cp] = s
    frequency = {}
    for cp, field, value in load(dictlike_path):
        if field == "kFrequency" and cp in wanted:
            frequency[cp] = int(value)

    lists = {s: [] for s in SYLLABLES}
    for cp, per in readings.items():
        raw, level = wanted[cp]
        for s, count in per.items():
            if s not in lists:
                continue
            key = (0 if count else 1, -count, 0 if main_reading.get(cp) == s else 1,
                   frequency.get(cp, 6), level, raw)
            lists[s].append((key, raw))
    empty = [s for s in SYLLABLES if not lists[s]]
    if empty:
        sys.exit("gen_pinyin: no GB2312 character for " + " ".join(empty))

    total = 0
    o = ["// Generated by platform/language/gen/gen_pinyin.py from the Unicode Han",
         "// database (Unihan_Readings, kFrequency); do not edit.",
         '#include "platform/pinyin.h"', "",
         "const char *const PinyinSyllable[PINYIN_SYLLABLE_COUNT] = {"]
    o += ['    "%s",' % s for s in SYLLABLES]
    o += ["};", "", "const char *const PinyinCandidate[PINYIN_SYLLABLE_COUNT] = {"]
    for s in SYLLABLES:
        chars = b"".join(raw for _, raw in sorted(lists[s]))
        total += len(chars) // 2
        o.append("    %s,  // %s %d" % (c_literal(chars), s, len(chars) // 2))
    o += ["};", "const int PinyinCandidateTotal = %d;" % total]
    assert len(SYLLABLES) == 406
    with open(out_path, "w", encoding="ascii") as f:
        f.write("\n".join(o) + "\n")


if __name__ == "__main__":
    main()
