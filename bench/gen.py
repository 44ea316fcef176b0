#!/usr/bin/env python3
"""Generates benchmark inputs: a script of a given size for vorn and the equivalent Lua program.

Both programs hold the same functions, statements, calls and string literals:

  * vorn: functions without parameters, print/println of (mostly distinct) strings with
    embedded tags, if/else chains, while and do-while loops, switch menus with integer and
    string cases, calls of built-ins and of script functions, constant expressions;
  * Lua 5.4: the same functions as globals, built-ins and print/println as calls of global
    functions, switch as an if/elseif chain on a local inside a do-block, do-while as
    repeat-until, continue as a goto to the end of the loop body, predefined constants as
    <const> locals so that they fold as they do in vorn.

The output is deterministic for a given size and seed. The built-ins are declared in
bltin.def, written next to the scripts (vorn reads it from the current folder).

    bench/gen.py --out /tmp/vorn-bench --sizes 1 8 64      # bench1.src/.lua, bench8..., bench64...
"""

import argparse
import os
import random
import sys

MB = 1 << 20

# name, parameter word; the numbers follow from the order ("-" lines use up a number).
BUILTINS = [
    ("wait", "v"),
    ("set_param", "vv"),
    ("get_param", "v"),
    ("choose", "..."),
    ("random", "v"),
    ("play_sound", "v"),
    ("stop_sound", "-"),
    ("flag_get", "v"),
    ("flag_set", "vv"),
    ("-", "-"),
    ("save_point", "-"),
    ("input_text", "v"),
    ("show_image", "vv"),
    ("fade", "v"),
]

CONSTANTS = {
    "P_MARKER": 256, "P_TICK_TIME": 258, "P_BGCOLOR": 259, "P_TEXT_AREA_X": 260,
    "P_TEXT_AREA_Y": 261, "P_TEXT_AREA_W": 262, "P_TEXT_AREA_H": 263, "P_TEXT_PITCH_H": 264,
    "P_TEXT_STYLE": 265, "P_TEXT_COLOR": 266, "P_TEXT_COLOR_HEM": 267,
    "P_TEXT_COLOR_FOCUS": 268, "P_TEXT_COLOR_FOCUS_HEM": 269, "P_TEXT_WAIT": 270,
    "P_TEXT_WAIT_LONG": 271,
}
PARAMS = [n for n in CONSTANTS if n.startswith("P_TEXT") or n == "P_BGCOLOR"]

PREFIXES = ["scene", "talk", "room", "shop", "battle", "ending", "chapter", "intro", "puzzle",
            "memory", "dream", "street", "letter", "phone", "night", "morning", "station",
            "harbor", "garden", "library"]

WORDS = """
the a an and but or so then when while after before under over into onto across through
lamp door window stairs harbor ship storm rain wind night morning evening letter key map
coin lantern bell clock tower garden gate road bridge river forest field village station
train ticket captain keeper doctor teacher stranger sister brother mother father friend
cat dog bird fish rope knife book page song voice shadow light fire smoke ash stone glass
old new small tall quiet loud cold warm dark bright broken hidden strange heavy empty
open close look listen wait run walk climb fall turn pull push take give find lose remember
forget answer ask tell say whisper shout laugh cry smile nod sigh breathe sleep wake dream
slowly quickly softly suddenly again never always perhaps almost nearly still already
here there somewhere nowhere inside outside above below behind beside beyond between
red blue green yellow white black grey silver golden pale deep
you I he she we they it someone nobody everyone something nothing
is was were are be been has had have will would could should might must
""".split()

NAMES = ["Aoi", "Ren", "Mika", "Sora", "Haru", "Yuki", "Kai", "Nao", "Emi", "Taro", "Rin",
         "Jun", "Saki", "Daichi", "Hana", "Kenji", "Mei", "Riku", "Aya", "Shin"]

# Short texts that recur in real scripts (menu entries, pauses).
COMMON = ["{k}", "...", "{nl}", "Yes", "No", "Maybe", "Go back", "Look around", "Talk",
          "Leave", "Wait", "{kp}", "{np}", "Continue", "Quit", "Save", "Load", "Help"]

ANSWERS = ["yes", "no", "left", "right", "north", "south", "east", "west", "up", "down",
           "open", "close", "help", "quit", "again", "name", "look", "take", "give", "use"]

MAX_DEPTH = 3


class Loop:
    """An enclosing loop while its body is generated."""

    def __init__(self, kind, label):
        self.kind = kind          # "while" or "do"
        self.label = label        # Lua label for continue
        self.continued = False


class Ctx:
    def __init__(self):
        self.loop = None          # innermost loop
        self.breakable = None     # "loop" or "switch": what a plain break leaves
        self.goto_label = None    # a statement label at the top of the function body
        self.uid = 0              # per-function counter for Lua names

    def next_uid(self):
        self.uid += 1
        return self.uid


class Gen:
    def __init__(self, seed, target_bytes):
        self.r = random.Random(seed)
        self.target = target_bytes
        self.names = {}           # function index -> name
        self.max_ref = 0
        self.filling = True       # forward calls are allowed until the target size is reached
        # main calls the first 16 functions; a script of a few KB holds fewer than that.
        self.main_calls = 16 if target_bytes >= 64 * 1024 else max(1, min(16, target_bytes // 4096))
        self.index = 0            # index of the function being generated
        self.serial = 0           # makes texts distinct

    # ---- names ------------------------------------------------------------------------
    def fname(self, i):
        n = self.names.get(i)
        if n is None:
            n = "%s_%d" % (self.r.choice(PREFIXES), i)
            self.names[i] = n
        return n

    def callee(self):
        r = self.r
        i = self.index
        if self.filling and (i < 2 or r.random() < 0.4):
            j = i + r.randint(1, 30)
        else:
            j = r.randint(1, max(1, i - 1)) if i > 1 else 1
            if j == i:
                j = i + 1
        self.max_ref = max(self.max_ref, j)
        return self.fname(j)

    # ---- strings ----------------------------------------------------------------------
    # An embedded tag, weighted towards the common ones: (cumulative share, maker).
    TAGS = [
        (0.22, lambda r: "{nl}"),
        (0.36, lambda r: "{k}"),
        (0.50, lambda r: "{c=%d}" % r.randint(0, 15)),
        (0.60, lambda r: "{w=%d}" % r.randint(0, 9)),
        (0.68, lambda r: "{c3=%d,%d,%d}" % (r.randint(0, 255), r.randint(0, 255), r.randint(0, 255))),
        (0.73, lambda r: "{kp}"),
        (0.77, lambda r: "{h=%d}" % r.randint(0, 3)),
        (0.80, lambda r: "{np}"),
        (0.83, lambda r: "{ss=%d}" % r.randint(0, 4)),
        (0.86, lambda r: "{c=0x%02X}" % r.randint(0, 255)),
        (0.89, lambda r: "{di=%d}" % r.randint(1, 30)),
        (0.91, lambda r: "{ei=%d}" % r.randint(1, 30)),
        (0.93, lambda r: "{ps=%d,%d,%d}" % (r.randint(0, 255), r.randint(0, 255), r.randint(0, 255))),
        (0.95, lambda r: "{h3=%d,%d,%d}" % (r.randint(0, 9), r.randint(0, 9), r.randint(0, 9))),
        (1.01, lambda r: r.choice(["{dc}", "{dh}", "{dw}", "{kl}"])),
    ]

    def tag(self):
        r = self.r
        k = r.random()
        return next(make(r) for share, make in self.TAGS if k < share)

    def text(self):
        """The body of a string literal, valid in both languages."""
        r = self.r
        if r.random() < 0.08:
            return r.choice(COMMON)
        parts = []
        if r.random() < 0.35:
            parts.append(self.tag())
        if r.random() < 0.3:
            parts.append(r.choice(NAMES) + ": ")
        n = r.randint(4, 13)
        words = [r.choice(WORDS) for _ in range(n)]
        words[0] = words[0].capitalize()
        sentence = " ".join(words)
        k = r.random()
        if k < 0.1:
            sentence = '\\"' + sentence + '\\"'
        elif k < 0.15:
            self.serial += 1
            sentence += " (%d)" % self.serial
        parts.append(sentence + r.choice([".", ".", ".", "!", "?", "...", ","]))
        if r.random() < 0.25:
            parts.append(self.tag())
        if r.random() < 0.05:
            parts.append("\\n")
        if r.random() < 0.3:
            parts.append(r.choice(["{k}", "{nl}", "{kp}"]))
        return "".join(parts)

    def lit(self):
        return '"' + self.text() + '"'

    # ---- expressions: (vorn text, Lua text) -------------------------------------------
    def const_expr(self):
        r = self.r
        k = r.randint(0, 11)
        if k == 0:
            s = "%d * 60 + %d" % (r.randint(1, 20), r.randint(0, 59))
            return s, s
        if k == 1:
            s = "%d * %d + %d" % (r.randint(2, 9), r.randint(2, 99), r.randint(1, 9))
            return s, s
        if k == 2:
            s = r.choice(["P_TEXT_WAIT", "P_TEXT_WAIT_LONG", "P_TICK_TIME"])
            return s, s
        if k == 3:
            s = "1 << %d" % r.randint(1, 12)
            return s, s
        if k == 4:
            d = r.randint(2, 8)
            return "P_TICK_TIME / %d" % d, "P_TICK_TIME // %d" % d
        if k == 5:
            s = "0x%X" % r.randint(16, 4095)
            return s, s
        if k == 6:
            v = r.randint(8, 511)
            return "0%o" % v, "%d" % v
        if k == 7:
            s = "(%d << 16) | (%d << 8) | %d" % (r.randint(0, 255), r.randint(0, 255),
                                                 r.randint(0, 255))
            return s, s
        if k == 8:
            s = "-%d" % r.randint(1, 100)
            return s, s
        if k == 9:
            s = "%d - %d * %d" % (r.randint(100, 999), r.randint(2, 9), r.randint(2, 9))
            return s, s
        if k == 10:
            s = "(%d + %d) %% %d" % (r.randint(1, 99), r.randint(1, 99), r.randint(2, 9))
            return s, s
        s = "%d" % r.randint(0, 1000)
        return s, s

    def cond(self):
        r = self.r
        n, m = r.randint(1, 500), r.randint(1, 500)
        k = r.randint(2, 8)
        j = r.randint(0, k - 1)
        c = r.randint(0, 12)
        if c <= 2:
            return "flag_get(%d)" % n, "flag_get(%d) ~= 0" % n
        if c == 3:
            return "!flag_get(%d)" % n, "flag_get(%d) == 0" % n
        if c == 4:
            s = "random(%d) < %d" % (k, j + 1)
            return s, s
        if c == 5:
            s = "random(%d) == %d" % (k, j)
            return s, s
        if c == 6:
            s = "get_param(%s) == %d" % (r.choice(PARAMS), j)
            return s, s
        if c == 7:
            return ("flag_get(%d) && random(%d) > %d" % (n, k, j),
                    "flag_get(%d) ~= 0 and random(%d) > %d" % (n, k, j))
        if c == 8:
            return ("flag_get(%d) || flag_get(%d)" % (n, m),
                    "flag_get(%d) ~= 0 or flag_get(%d) ~= 0" % (n, m))
        if c == 9:
            s = "%s() == %d" % (self.callee(), j)
            return s, s
        if c == 10:
            return ("(flag_get(%d) & (1 << %d)) != 0" % (n, j),
                    "(flag_get(%d) & (1 << %d)) ~= 0" % (n, j))
        if c == 11:
            s = "get_param(P_TEXT_STYLE) >= %d" % j
            return s, s
        return "flag_get(%d) != %d" % (n, j), "flag_get(%d) ~= %d" % (n, j)

    # ---- statements: lists of (vorn line, Lua line) are built side by side -------------
    def simple(self, ind, ctx, V, L, comment=True):
        r = self.r
        k = r.random() if comment else r.random() * 0.93
        if k < 0.34:
            s = self.lit()
            kw = "println" if r.random() < 0.55 else "print"
            V.append("%s%s(%s);" % (ind, kw, s))
            L.append("%s%s(%s)" % (ind, kw, s))
        elif k < 0.40:
            args = ", ".join(self.lit() for _ in range(r.randint(2, 3)))
            V.append("%sprintln(%s);" % (ind, args))
            L.append("%sprintln(%s)" % (ind, args))
        elif k < 0.42:
            args = "random(%d), %s" % (r.randint(2, 100), self.lit())
            V.append("%sprint(%s);" % (ind, args))
            L.append("%sprint(%s)" % (ind, args))
        elif k < 0.50:
            v, l = self.const_expr()
            V.append("%swait(%s);" % (ind, v))
            L.append("%swait(%s)" % (ind, l))
        elif k < 0.57:
            v, l = self.const_expr()
            p = r.choice(PARAMS)
            V.append("%sset_param(%s, %s);" % (ind, p, v))
            L.append("%sset_param(%s, %s)" % (ind, p, l))
        elif k < 0.64:
            n = r.randint(1, 500)
            val = r.choice(["true", "false", "1", "0", "1 << 4", "2"])
            V.append("%sflag_set(%d, %s);" % (ind, n, val))
            L.append("%sflag_set(%d, %s)" % (ind, n, val))
        elif k < 0.67:
            n = r.randint(1, 60)
            V.append("%splay_sound(%d);" % (ind, n))
            L.append("%splay_sound(%d)" % (ind, n))
        elif k < 0.69:
            kw = r.choice(["stop_sound", "save_point"])
            V.append("%s%s();" % (ind, kw))
            L.append("%s%s()" % (ind, kw))
        elif k < 0.72:
            a, b = r.randint(1, 400), r.randint(0, 3)
            V.append("%sshow_image(%d, %d);" % (ind, a, b))
            L.append("%sshow_image(%d, %d)" % (ind, a, b))
        elif k < 0.74:
            v, l = self.const_expr()
            V.append("%sfade(%s);" % (ind, v))
            L.append("%sfade(%s)" % (ind, l))
        elif k < 0.93:
            f = self.callee()
            V.append("%s%s();" % (ind, f))
            L.append("%s%s()" % (ind, f))
        else:
            c = "%s %s" % (r.choice(NAMES), " ".join(r.choice(WORDS) for _ in range(r.randint(2, 7))))
            V.append("%s// %s" % (ind, c))
            L.append("%s-- %s" % (ind, c))

    def block(self, ind, ctx, depth, V, L, lo, hi):
        for _ in range(self.r.randint(lo, hi)):
            self.stmt(ind, ctx, depth, V, L)

    def stmt(self, ind, ctx, depth, V, L):
        r = self.r
        k = r.random()
        if depth >= MAX_DEPTH or k < 0.70:
            # jumps out of loops and back to the top of the function, now and then
            if ctx.breakable == "loop" and r.random() < 0.05:
                cv, cl = self.cond()
                V.append("%sif (%s) break;" % (ind, cv))
                L.append("%sif %s then break end" % (ind, cl))
                return
            if ctx.loop is not None and ctx.loop.kind == "while" and r.random() < 0.03:
                cv, cl = self.cond()
                ctx.loop.continued = True
                V.append("%sif (%s) continue;" % (ind, cv))
                L.append("%sif %s then goto %s end" % (ind, cl, ctx.loop.label))
                return
            if ctx.goto_label and r.random() < 0.03:
                cv, cl = self.cond()
                V.append("%sif (%s) goto %s;" % (ind, cv, ctx.goto_label))
                L.append("%sif %s then goto %s end" % (ind, cl, ctx.goto_label))
                return
            if depth > 0 and r.random() < 0.02:
                cv, cl = self.cond()
                V.append("%sif (%s) return;" % (ind, cv))
                L.append("%sif %s then return end" % (ind, cl))
                return
            self.simple(ind, ctx, V, L)
            return
        inner = ind + "    "
        k = r.random()
        if k < 0.50:
            self.if_stmt(ind, ctx, depth, V, L)
        elif k < 0.64:
            cv, cl = self.cond() if r.random() < 0.7 else ("true", "true")
            loop = Loop("while", "continue_%d" % ctx.next_uid())
            saved = (ctx.loop, ctx.breakable)
            ctx.loop, ctx.breakable = loop, "loop"
            V.append("%swhile (%s) {" % (ind, cv))
            L.append("%swhile %s do" % (ind, cl))
            self.block(inner, ctx, depth + 1, V, L, 1, 5)
            if cv == "true":
                bv, bl = self.cond()
                V.append("%sif (%s) break;" % (inner, bv))
                L.append("%sif %s then break end" % (inner, bl))
            if loop.continued:
                L.append("%s::%s::" % (inner, loop.label))
            V.append("%s}" % ind)
            L.append("%send" % ind)
            ctx.loop, ctx.breakable = saved
        elif k < 0.74:
            cv, cl = self.cond()
            saved = (ctx.loop, ctx.breakable)
            ctx.loop, ctx.breakable = Loop("do", None), "loop"
            V.append("%sdo {" % ind)
            L.append("%srepeat" % ind)
            self.block(inner, ctx, depth + 1, V, L, 1, 4)
            V.append("%s} while (%s);" % (ind, cv))
            L.append("%suntil not (%s)" % (ind, cl))
            ctx.loop, ctx.breakable = saved
        else:
            self.switch_stmt(ind, ctx, depth, V, L, strings=(k >= 0.92))

    def if_stmt(self, ind, ctx, depth, V, L):
        r = self.r
        inner = ind + "    "
        cv, cl = self.cond()
        if r.random() < 0.25:
            # a single statement without braces
            V.append("%sif (%s)" % (ind, cv))
            L.append("%sif %s then" % (ind, cl))
            self.simple(inner, ctx, V, L, comment=False)
            L.append("%send" % ind)
            return
        V.append("%sif (%s) {" % (ind, cv))
        L.append("%sif %s then" % (ind, cl))
        self.block(inner, ctx, depth + 1, V, L, 1, 4)
        k = r.random()
        while k < 0.25:  # else-if chain
            cv, cl = self.cond()
            V.append("%s} else if (%s) {" % (ind, cv))
            L.append("%selseif %s then" % (ind, cl))
            self.block(inner, ctx, depth + 1, V, L, 1, 3)
            k = r.random() * 1.5
        if k < 0.6:
            V.append("%s} else {" % ind)
            L.append("%selse" % ind)
            self.block(inner, ctx, depth + 1, V, L, 1, 3)
        V.append("%s}" % ind)
        L.append("%send" % ind)

    def switch_stmt(self, ind, ctx, depth, V, L, strings):
        r = self.r
        inner = ind + "    "
        uid = ctx.next_uid()
        sel = "sel%d" % uid
        if strings:
            values = ['"%s"' % a for a in r.sample(ANSWERS, r.randint(2, 5))]
            head = "input_text(%d)" % r.randint(4, 16)
        else:
            n = r.randint(2, 5)
            values = [str(i) for i in range(n)]
            k = r.random()
            if k < 0.7:
                head = "choose(%s)" % ", ".join(
                    self.lit() if r.random() < 0.5 else '"%s"' % r.choice(COMMON[3:])
                    for _ in range(n))
            elif k < 0.85:
                head = "random(%d)" % n
            else:
                head = "get_param(%s)" % r.choice(PARAMS)
        V.append("%sswitch (%s) {" % (ind, head))
        L.append("%sdo" % ind)
        L.append("%slocal %s = %s" % (inner, sel, head))
        saved = ctx.breakable
        ctx.breakable = "switch"
        has_default = r.random() < 0.7
        groups = []
        i = 0
        while i < len(values):
            g = [values[i]]
            i += 1
            if i < len(values) and r.random() < 0.15:
                g.append(values[i])
                i += 1
            groups.append(g)
        for gi, g in enumerate(groups):
            for v in g:
                V.append("%scase %s:" % (ind, v))
            test = " or ".join("%s == %s" % (sel, v) for v in g)
            L.append("%s%s %s then" % (inner, "if" if gi == 0 else "elseif", test))
            self.case_body(inner, ctx, depth, V, L, last=(gi == len(groups) - 1 and not has_default))
        if has_default:
            V.append("%sdefault:" % ind)
            L.append("%selse" % inner)
            self.case_body(inner, ctx, depth, V, L, last=True)
        V.append("%s}" % ind)
        L.append("%send" % inner)
        L.append("%send" % ind)
        ctx.breakable = saved

    def case_body(self, ind, ctx, depth, V, L, last):
        """Statements of one case; vorn lines at ind, Lua lines one level deeper."""
        r = self.r
        lv, ll = [], []
        # a label needs a statement after it, and a comment is none
        self.simple(ind, ctx, lv, ll, comment=False)
        self.block(ind, ctx, depth + 1, lv, ll, 0, 2)
        V.extend(lv)
        L.extend("    " + x for x in ll)
        k = r.random()
        if k < 0.08:
            V.append("%sreturn;" % ind)
            L.append("%s    return" % ind)
        elif not last or k < 0.5:
            V.append("%sbreak;" % ind)

    # ---- functions --------------------------------------------------------------------
    def function(self, i):
        r = self.r
        self.index = i
        name = "main" if i == 0 else self.fname(i)
        ctx = Ctx()
        V = ["%s() {" % name]
        L = ["function %s()" % name]
        ind = "    "
        if i == 0:
            V.append("    set_param(P_TEXT_COLOR, 0x00FFFFFF);")
            L.append("    set_param(P_TEXT_COLOR, 0x00FFFFFF)")
            for j in range(1, self.main_calls + 1):
                V.append("    %s();" % self.fname(j))
                L.append("    %s()" % self.fname(j))
            self.max_ref = max(self.max_ref, self.main_calls)
        else:
            if r.random() < 0.06:
                ctx.goto_label = "again"
                s = self.lit()
                V.append("again:")
                V.append("    println(%s);" % s)
                L.append("    ::again::")
                L.append("    println(%s)" % s)
            self.block(ind, ctx, 0, V, L, 3, 8)
            k = r.random()
            if k < 0.15:
                v = r.choice(["random(%d) + 1" % r.randint(2, 9), "flag_get(%d)" % r.randint(1, 500),
                              "1", "0", "%s() + 1" % self.callee()])
                V.append("    return %s;" % v)
                L.append("    return %s" % v)
            elif k < 0.22:
                V.append("    return;")
                L.append("    return")
        V.append("}")
        L.append("end")
        return "\n".join(V) + "\n\n", "\n".join(L) + "\n\n"


def bltin_def():
    return "".join("%-15s %s\n" % (n, p) for n, p in BUILTINS)


def lua_header():
    lines = ["-- Generated benchmark input: the Lua equivalent of the vorn script.",
             "-- Built-ins, print and println are globals provided by the runtime."]
    lines += ["local %s <const> = %d" % (n, v) for n, v in CONSTANTS.items()]
    return "\n".join(lines) + "\n\n"


def generate(size_mb, seed, src_path, lua_path):
    target = int(size_mb * MB)
    g = Gen(seed * 1000003 + int(size_mb * 1000), target)
    vsize = 0
    lsize = 0
    with open(src_path, "w", newline="\n") as vf, open(lua_path, "w", newline="\n") as lf:
        head = "// Generated benchmark input (%g MB, seed %d).\n\n" % (size_mb, seed)
        vf.write(head)
        vsize += len(head)
        lh = lua_header()
        lf.write(lh)
        lsize += len(lh)
        i = 0
        # Forward calls reach up to 30 functions ahead: they stop early enough for the
        # functions they name to fit in the target size.
        while vsize < target or i <= g.max_ref:
            # A function takes about 2 KB: before the first one, that is the estimate.
            if vsize + 32 * (vsize / i if i else 2048) >= target:
                g.filling = False
            v, l = g.function(i)
            vf.write(v)
            lf.write(l)
            vsize += len(v)
            lsize += len(l)
            i += 1
    return i, vsize, lsize


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="folder for the scripts and bltin.def")
    ap.add_argument("--sizes", type=float, nargs="+", default=[1, 8, 64],
                    help="script sizes in MB (2^20 bytes)")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    with open(os.path.join(args.out, "bltin.def"), "w") as f:
        f.write(bltin_def())
    for s in args.sizes:
        stem = "bench%g" % s
        src = os.path.join(args.out, stem + ".src")
        lua = os.path.join(args.out, stem + ".lua")
        count, vs, ls = generate(s, args.seed, src, lua)
        print("%s: %d functions, %.2f MB vorn, %.2f MB Lua" % (stem, count, vs / MB, ls / MB))


if __name__ == "__main__":
    main(sys.argv[1:])
