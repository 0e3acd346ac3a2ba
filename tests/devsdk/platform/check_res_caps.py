#!/usr/bin/python3
"""Checks capability texts of the resolution lists, written from the product
documentation rather than from the code.

usage: check_res_caps.py LIST FILE [LIST FILE ...]
Each FILE holds one product's capability text; LIST names the resolution list
it was built from. Exit status 0 when every text passes, else 1 with reasons.
"""
import sys

ROWS = {
    "no_video_res_list": 0, "ov2710_res_list": 12, "ov2710_res_list_vt310z": 12, "ov2710_res_list_180": 4,
    "ov2710_res_list_360": 5, "mstar_1080p_res_list_cust": 14, "mstar_1080p_res_list_only264": 6,
    "cust_1080p_res_list": 5, "ze1080p_res_list_313e": 2, "sc2232_res_list_vn310s3": 2, "sc2135_res_list": 14,
    "sc2135_res_list_3mp": 16, "sc2135_res_list_960p": 12, "imx323_res_list": 16, "sc2235_res_list_313e": 23,
    "sc2235_res_list_313e_3mp": 26, "sc2235_res_list_316dm": 24, "sc2235_res_list_316dm_vn310s": 18,
    "sc4236_res_list": 33, "sc4236_res_list_3MP": 24, "ov4689_res_list": 36, "imx335_res_list": 33,
    "test_res_list": 13,
}

# resolution, codec, stream, bit rate default/min/max, frame rate default/min,
# frame-rate limit, flag (the default mark is left out: the edits move it).
GIVEN = {
    "ov2710_res_list": [
        "1080P,H265,0,2500,200,5000,25,5,30,1", "VGA,H265,1,400,50,1000,25,5,30,0",
        "1080P,H264,0,4000,500,6000,25,5,30,1", "480X360,H264,1,400,50,2000,25,5,30,0"],
    "sc2235_res_list_313e_3mp": [
        "3MP,H265+,0,2000,500,3000,15,5,15,1", "1080P,H265+,0,2000,500,3000,20,5,25,1",
        "D1,H265+,0,1000,300,1500,25,5,25,0", "640X360,H265+,1,500,50,500,20,5,25,0",
        "2048X1536,H264,0,3200,500,3500,15,5,15,1"],
    "sc2232_res_list_vn310s3": [
        "1080P,H265+,0,800,500,800,12,12,15,1", "720X480,H265+,1,300,100,300,12,12,15,0"],
    "ov2710_res_list_360": [
        "1056X1056,H265,0,600,300,800,15,5,25,1", "480X480,H265,1,100,50,1000,15,5,30,0"],
    "sc2135_res_list": [
        "1080P,H265,0,2000,500,3000,20,5,20,1", "640X360,H265,1,300,50,600,20,5,30,0",
        "1080P,H264,0,3200,500,3500,20,5,25,1"],
}

NAMED = {"1080P", "960P", "720P", "D1", "VGA", "CIF", "WSVGA", "3MP"}


def check(name, text):
    errs = []
    if name not in ROWS:
        return ["unknown list " + name]
    if ROWS[name] == 0:
        return [] if text == "" else ["text for a list without rows"]
    if not text.endswith(";"):
        errs.append("text does not end with a whole row")
    rows = [r for r in text.split(";") if r]
    if len(rows) != ROWS[name]:
        errs.append("%d rows, expected %d" % (len(rows), ROWS[name]))
    defaults = {}
    seen = {}
    for r in rows:
        f = r.split(",")
        if len(f) != 11:
            errs.append("%r: %d fields" % (r, len(f)))
            continue
        res, codec = f[0], f[1]
        try:
            stream, bd, bmin, bmax, fd, fmin, flim, flag, isdef = map(int, f[2:])
        except ValueError:
            errs.append("%r: a field is no integer" % r)
            continue
        if res not in NAMED:
            w, _, h = res.partition("X")
            if not (w.isdigit() and h.isdigit()):
                errs.append("%r: resolution" % r)
        if codec not in ("H264", "H265", "H265+"):
            errs.append("%r: codec" % r)
        if stream not in (0, 1):
            errs.append("%r: stream" % r)
        if not (0 < bmin <= bd <= bmax):
            errs.append("%r: bit rate bounds" % r)
        if not (0 < fmin <= fd <= flim):
            errs.append("%r: frame rate bounds" % r)
        if flag not in (0, 1) or isdef < 0:
            errs.append("%r: flag or default" % r)
        defaults.setdefault(stream, 0)
        if isdef > 0:
            defaults[stream] += 1
        seen.setdefault(",".join(f[:10]), r)
    for stream, n in defaults.items():
        if n == 0:
            errs.append("stream %d has no default row" % stream)
    for g in GIVEN.get(name, []):
        if g not in seen:
            errs.append("given row %s missing" % g)
    return errs


def main(argv):
    if len(argv) < 3 or len(argv) % 2 == 0:
        sys.exit(__doc__)
    bad = 0
    for name, path in zip(argv[1::2], argv[2::2]):
        with open(path, encoding="ascii") as f:
            text = f.read()
        for e in check(name, text):
            print("%s (%s): %s" % (path, name, e))
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
