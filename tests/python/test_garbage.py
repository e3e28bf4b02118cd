"""Garbage of every type thrown at every function of the extension module.

Only the module's documented exceptions may come out, and the interpreter
must survive: the calls run in a child process (this file run as a script),
so a crash fails the test and names the function that was being called.
"""
import itertools
import json
import math
import os
import subprocess
import sys

import nurv
from nurv import _nurv

ALLOWED = (TypeError, ValueError, IndexError, OverflowError, StopIteration,
           ZeroDivisionError, MemoryError, AttributeError)

CLASS_PREFIXES = ["VecVecdouble", "VecVecInteger", "VecVecString", "VecDouble", "VecInteger",
                  "VecString", "SwigPyIterator", "Callback"]

# Argument kinds of the risk runs: s str, d float, i int, V list of floats,
# S list of str, W list of lists of floats.
RISK_SIGNATURES = {
    "cds_all_in_one": "sssssdddiVSSVSSSVi",
    "cds_all_in_one_exclude_ir_tenor_dates": "sssssdddiVSVSSSVi",
    "cds_index_all_in_one": "sssssVddiVSSWSSSVi",
    "compute_nurv_upfront": "d",
}
TYPED = {"s": "x", "d": 0.5, "i": 0, "V": [0.01], "S": ["1Y"], "W": [[0.01]]}


def garbage():
    """Values of every kind; sizes stay either small or far beyond any vector's
    maximum, so that no call can allocate a huge block that actually exists."""
    v = nurv.VecDouble([1.0, 2.0])
    return [
        None, True, 0, -1, 3, 2**62, 2**64, -2**63 - 1, 1.5, -0.0, math.nan, math.inf,
        "", "1Y", "\udcff", b"x", bytearray(b"1"), [], [1, "a"], [[1.0], [2]], ["a", "b"], (2.5,),
        {}, {"a": 1}, object(), slice(None, None, -1), slice(0, 0, 0), slice("a", None),
        v, v.begin(), v.rend(), v.iterator(), nurv.VecString(["a"]), nurv.VecVecInteger([[1]]),
        nurv.Callback(), _nurv.new_Callback(), int, nurv.cvar,
    ]


SMALL = [None, 0, -1, 2, 2**62, "x", [1.0]]


def make_self(prefix):
    """A fresh object of the class, and positions that belong to it."""
    if prefix == "Callback":
        return nurv.Callback(), []
    if prefix == "SwigPyIterator":
        v = nurv.VecDouble([1.0, 2.0, 3.0])
        return v.begin() + 1, [v.begin(), v.end(), v.rbegin()]
    sample = {"VecDouble": [1.0, 2.0, 3.0], "VecInteger": [1, 2, 3], "VecString": ["a", "b", "c"],
              "VecVecdouble": [[1.0], [], [2.0, 3.0]], "VecVecInteger": [[1], [], [2, 3]],
              "VecVecString": [["a"], [], ["b", "c"]]}[prefix]
    obj = getattr(nurv, prefix)(sample)
    return obj, [obj.begin(), obj.end(), obj.begin() + 1, obj.rbegin(), obj.iterator()]


def class_of(name):
    for prefix in CLASS_PREFIXES:
        if name.startswith(prefix + "_") or name in ("new_" + prefix, "delete_" + prefix):
            return prefix
    return None


def drive(out_path, shard, shards):
    unexpected = {}
    calls = 0

    def call(name, func, args):
        nonlocal calls
        calls += 1
        try:
            func(*args)
        except ALLOWED:
            pass
        except BaseException as e:  # noqa: BLE001 - the point is to see everything
            key = f"{name}: {type(e).__name__}"
            unexpected.setdefault(key, f"{e!s} with {args!r}"[:300])

    names = sorted(n for n in dir(_nurv) if callable(getattr(_nurv, n)) and not n.startswith("__"))
    for name in names[shard::shards]:
        if name in ("OverloadError",):
            continue
        func = getattr(_nurv, name)
        print("FUNC", name, file=sys.stderr, flush=True)
        if name in RISK_SIGNATURES:
            typed = [TYPED[k] for k in RISK_SIGNATURES[name]]
            for position in range(len(typed)):
                for bad in garbage():
                    call(name, func, typed[:position] + [bad] + typed[position + 1:])
            for k in (0, 1, 2):
                for args in itertools.product(garbage(), repeat=k):
                    call(name, func, list(args))
            continue
        pool = garbage()
        for k in (0, 1, 2):
            for args in itertools.product(pool, repeat=k):
                call(name, func, list(args))
            pool = garbage()  # earlier calls may have emptied or deleted some
        prefix = class_of(name)
        if prefix and not name.startswith(("new_", "delete_")) and not name.endswith("_swigregister"):
            for k in (0, 1, 2):
                for rest in itertools.product(range(len(garbage()) + 5), repeat=k):
                    obj, own = make_self(prefix)
                    choices = garbage() + own
                    call(name, func, [obj] + [choices[i % len(choices)] for i in rest])
            for rest in itertools.product(range(len(SMALL) + 5), repeat=3):
                obj, own = make_self(prefix)
                choices = SMALL + own
                call(name, func, [obj] + [choices[i % len(choices)] for i in rest])
        if name.startswith("delete_") and prefix:
            obj, _ = make_self(prefix)
            call(name, func, [obj])
            call(name, func, [obj])        # a second time: the handle is empty now
            call(name, getattr(obj, "size", getattr(obj, "value", lambda: None)), [])

    # the handles' chain method, and the variable-link object
    for value in garbage() if shard == 0 else []:
        obj, _ = make_self("VecDouble")
        call("this.append", obj.this.append, [value])
        call("this.append", obj.this.append, [getattr(value, "this", value)])
        call("VecInteger_size", _nurv.VecInteger_size, [obj])
        call("cvar.callback=", setattr, [nurv.cvar, "callback", value])
        call("cvar.other=", setattr, [nurv.cvar, "other", value])
    nurv.setCallback(None)
    with open(out_path, "w") as f:
        json.dump({"calls": calls, "unexpected": unexpected}, f)


def test_garbage_never_crashes_and_raises_only_documented_exceptions(tmp_path):
    shards = max(1, min(4, os.cpu_count() or 1))
    children = []
    for shard in range(shards):
        out = tmp_path / f"garbage-{shard}.json"
        err = open(tmp_path / f"garbage-{shard}.err", "w+")
        proc = subprocess.Popen([sys.executable, __file__, str(out), str(shard), str(shards)],
                                stdout=subprocess.DEVNULL, stderr=err, text=True)
        children.append((proc, out, err))
    calls, unexpected = 0, {}
    for proc, out, err in children:
        rc = proc.wait(timeout=900)
        err.seek(0)
        log = err.read()
        err.close()
        last = [line for line in log.splitlines() if line.startswith("FUNC ")][-1:]
        assert rc == 0, f"child died (exit {rc}) in {last}\n{log[-3000:]}"
        result = json.loads(out.read_text())
        calls += result["calls"]
        unexpected.update(result["unexpected"])
    assert calls > 100000
    assert unexpected == {}


if __name__ == "__main__":
    drive(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
