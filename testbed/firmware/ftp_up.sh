#!/bin/sh
# Stand-in for the firmware's FTP upload script:
#   ftp_up.sh IP USER PASSWORD REMOTE_DIR LOCAL_DIR FILE PORT REMOTE_NAME
# uploads LOCAL_DIR/FILE as REMOTE_DIR/REMOTE_NAME. The password goes to
# Python through the environment and is never printed.
[ $# -eq 8 ] || { echo "ftp_up.sh: 8 arguments expected" >&2; exit 2; }
FTP_UP_PASSWORD=$3 exec /usr/bin/python3 - "$1" "$2" "$4" "$5" "$6" "$7" "$8" <<'PY'
import ftplib, os, sys
ip, user, rdir, ldir, name, port, rname = sys.argv[1:8]
try:
    ftp = ftplib.FTP()
    ftp.connect(ip, int(port), timeout=20)
    ftp.login(user, os.environ.get("FTP_UP_PASSWORD", ""))
    path = ""
    for part in [p for p in rdir.split("/") if p]:
        path += "/" + part
        try:
            ftp.mkd(path)
        except ftplib.error_perm:
            pass
    if path:
        ftp.cwd(path)
    with open(os.path.join(ldir, name), "rb") as f:
        ftp.storbinary("STOR " + rname, f)
    ftp.quit()
    print("ftp_up.sh: %s uploaded to %s:%s %s/%s" % (name, ip, port, path, rname))
except Exception as e:  # the text of ftplib errors holds no password
    print("ftp_up.sh: upload of %s failed: %s" % (name, type(e).__name__), file=sys.stderr)
    sys.exit(1)
PY
