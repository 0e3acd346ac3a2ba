#include "platform/res_tables.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/slog.h"
#include "platform/product_table.h"
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#include "platform/res_list_fps.h"
#endif

// resolution, codec, stream, bit rate default/min/max, frame rate
// default/min/max, flag, is default; the frame-rate limit is the max.
#define ROW(res, codec, stream, brd, brmin, brmax, fd, fmin, fmax, flag, def) \
  {res, codec, stream, brd, brmin, brmax, fd, fmin, fmax, flag, def, fmax}
#define END(limit) {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, limit}
// A row whose frame-rate limit is given apart from its max.
#define ROWL(res, codec, stream, brd, brmin, brmax, fd, fmin, fmax, flag, def, limit) \
  {res, codec, stream, brd, brmin, brmax, fd, fmin, fmax, flag, def, limit}

// Values in which the supervisor's build of the tables differs.
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
#define BUILD_PICK(alarm_service, supervisor) supervisor
#else
#define BUILD_PICK(alarm_service, supervisor) alarm_service
#endif

VideoResEntry no_video_res_list[] = {
    END(30),
};

VideoResEntry ov2710_res_list[] = {

    ROW("1080P", "H265", 0, 2500, 200, 5000, 25, 5, 30, 1, 0),

    ROW("960P", "H265", 0, 1500, 300, 2500, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("1080P", "H264", 0, 4000, 500, 6000, 25, 5, 30, 1, 0),

    ROW("960P", "H264", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry ov2710_res_list_vt310z[] = {

    ROW("1080P", "H265", 0, 2500, 200, 5000, 25, 5, 30, 1, 1),

    ROW("960P", "H265", 0, 1500, 300, 2500, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("1080P", "H264", 0, 4000, 500, 6000, 25, 5, 30, 1, 0),

    ROW("960P", "H264", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry ov2710_res_list_180[] = {

    ROW("1080P", "H265", 0, 2500, 200, 5000, 25, 5, 30, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 1),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry ov2710_res_list_360[] = {

    ROW("1056X1056", "H265", 0, 600, 300, 800, 15, 5, 25, 1, 1),

    ROW("960X960", "H265", 0, 500, 200, 800, 15, 5, 25, 1, 0),

    ROW("800X800", "H265", 0, 400, 200, 800, 15, 5, 25, 1, 0),

    ROW("720X720", "H265", 0, 400, 200, 800, 15, 5, 25, 1, 0),

    ROW("480X480", "H265", 1, 100, 50, 1000, 15, 5, 30, 0, 1),

    END(30),
};

VideoResEntry mstar_1080p_res_list_cust[] = {

    ROW("1080P", "H265", 0, 2500, 200, 5000, 25, 5, 30, 1, 0),

    ROW("960P", "H265", 0, 1500, 300, 2500, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("WSVGA", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("1080P", "H264", 0, 4000, 500, 6000, 25, 5, 30, 1, 0),

    ROW("960P", "H264", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("WSVGA", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry mstar_1080p_res_list_only264[] = {

    ROW("1080P", "H264", 0, 4000, 500, 6000, 25, 5, 30, 1, 1),

    ROW("960P", "H264", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 1),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry cust_1080p_res_list[] = {

    ROW("1080P", "H265", 0, 2500, 200, 5000, 25, 5, 30, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 1),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry ze1080p_res_list_313e[] = {

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 25, 1, 1),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 25, 0, 1),

    END(25),
};

VideoResEntry sc2232_res_list_vn310s3[] = {

    ROW("1080P", "H265+", 0, 800, 500, 800, 12, 12, 15, 1, 1),

    ROW("720X480", "H265+", 1, 300, 100, 300, 12, 12, 15, 0, 1),

    END(25),
};

VideoResEntry sc2135_res_list[] = {

    ROW("1080P", "H265", 0, 2000, 500, 3000, 20, 5, 20, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 20, 5, 20, 1, 0),

    ROW("D1", "H265", 0, 1000, 300, 1500, 20, 5, 20, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 20, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 20, 5, 30, 0, 1),

    ROW("CIF", "H265", 1, 200, 50, 500, 20, 5, 30, 0, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 20, 5, 25, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 20, 5, 25, 1, 0),

    ROW("D1", "H264", 0, 1500, 300, 2000, 20, 5, 25, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 20, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 20, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 20, 5, 30, 0, 0),

    END(30),
};

VideoResEntry sc2135_res_list_3mp[] = {

    ROW("3MP", "H265", 0, 2000, 500, 3000, 15, 5, 15, 1, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 20, 5, 20, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 20, 5, 20, 1, 0),

    ROW("D1", "H265", 0, 1000, 300, 1500, 20, 5, 20, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 20, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 20, 5, 30, 0, 1),

    ROW("CIF", "H265", 1, 200, 50, 500, 20, 5, 30, 0, 0),

    ROW("3MP", "H264", 0, 3200, 500, 3500, 15, 5, 15, 1, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 20, 5, 25, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 20, 5, 25, 1, 0),

    ROW("D1", "H264", 0, 1500, 300, 2000, 20, 5, 25, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 20, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 20, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 20, 5, 30, 0, 0),

    END(30),
};

VideoResEntry sc2135_res_list_960p[] = {

    ROW("960P", "H265", 0, 1500, 300, 2500, 20, 5, 20, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 20, 5, 20, 1, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 20, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 20, 5, 30, 0, 1),

    ROW("640X360", "H265", 1, 300, 50, 600, 20, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 20, 5, 30, 0, 0),

    ROW("960P", "H264", 0, 2500, 500, 3500, 20, 5, 25, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 20, 5, 25, 1, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 20, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 20, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 20, 5, 30, 0, 0),

    END(30),
};

VideoResEntry imx323_res_list[] = {

    ROW("1080P", "H265", 0, 2000, 500, 3000, 20, 5, 20, 1, 1),

    ROW("960P", "H265", 0, 1500, 300, 2500, 20, 5, 20, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 20, 5, 20, 1, 0),

    ROW("D1", "H265", 0, 1000, 300, 1500, 20, 5, 20, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 20, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 20, 5, 30, 0, 1),

    ROW("CIF", "H265", 1, 200, 50, 500, 20, 5, 30, 0, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 20, 5, 25, 1, 0),

    ROW("960P", "H264", 0, 2500, 500, 3500, 20, 5, 25, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 20, 5, 25, 1, 0),

    ROW("D1", "H264", 0, 1500, 300, 2000, 20, 5, 25, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 20, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 20, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 20, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 20, 5, 30, 0, 0),

    END(30),
};

VideoResEntry sc2235_res_list_313e[] = {

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 20, 5, 25, 1, 1),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 25, 1, 0),

    ROW("D1", "H265+", 0, 1000, 300, 1500, 25, 5, 25, 0, 0),

    ROW("720X480", "H265+", 1, 300, 100, 600, 20, 5, 25, 0, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 20, 5, 25, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 20, 5, 25, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 20, 5, 25, 0, 1),

    ROW("CIF", "H265+", 1, 200, 50, 500, 20, 5, 25, 0, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 20, 5, 25, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 25, 1, 0),

    ROW("D1", "H265", 0, 1000, 300, 1500, 25, 5, 25, 0, 0),

    ROW("720X480", "H265", 1, 300, 100, 600, 20, 5, 25, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 20, 5, 25, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 20, 5, 25, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 20, 5, 25, 0, 1),

    ROW("CIF", "H265", 1, 200, 50, 500, 20, 5, 25, 0, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 20, 5, 25, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 25, 1, 0),

    ROW("D1", "H264", 0, 1500, 300, 2000, 25, 5, 25, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 20, 5, 25, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 20, 5, 25, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 20, 5, 25, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 20, 5, 25, 0, 0),

    END(25),
};

VideoResEntry sc2235_res_list_313e_3mp[] = {

    ROWL("3MP", "H265+", 0, 2000, 500, 3000, 15, 5, BUILD_PICK(15, 20), 1, 1, BUILD_PICK(15, 20)),

    ROWL("2048X1536", "H265+", 0, 2500, 500, 3500, 15, 5, BUILD_PICK(15, 18), 1, 0, BUILD_PICK(15, 20)),

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 20, 5, 25, 1, 0),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 25, 1, 0),

    ROW("D1", "H265+", 0, 1000, 300, 1500, 25, 5, 25, 0, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 20, 5, 25, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 20, 5, 25, 0, 0),

    ROW("640X360", "H265+", 1, 500, 50, 500, 20, 5, 25, 0, 1),

    ROW("CIF", "H265+", 1, 200, 50, 500, 20, 5, 25, 0, 0),

    ROWL("3MP", "H265", 0, 2000, 500, 3000, 15, 5, BUILD_PICK(15, 20), 1, 0, BUILD_PICK(15, 20)),

    ROWL("2048X1536", "H265", 0, 2500, 500, 3500, 15, 5, BUILD_PICK(15, 18), 1, 0, BUILD_PICK(15, 20)),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 20, 5, 25, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 25, 1, 0),

    ROW("D1", "H265", 0, 1000, 300, 1500, 25, 5, 25, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 20, 5, 25, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 20, 5, 25, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 20, 5, 25, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 20, 5, 25, 0, 0),

    ROWL("2048X1536", "H264", 0, 3200, 500, 3500, 15, 5, BUILD_PICK(15, 18), 1, 0, BUILD_PICK(15, 20)),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 20, 5, 25, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 25, 1, 0),

    ROW("D1", "H264", 0, 1500, 300, 2000, 25, 5, 25, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 20, 5, 25, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 20, 5, 25, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 20, 5, 25, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 20, 5, 25, 0, 0),

    END(25),
};

VideoResEntry sc2235_res_list_316dm[] = {

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265+", 0, 1000, 300, 1500, 25, 5, 30, 0, 0),

    ROW("WSVGA", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("CIF", "H265+", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265", 0, 1000, 300, 1500, 25, 5, 30, 0, 0),

    ROW("WSVGA", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("D1", "H264", 0, 1500, 300, 2000, 25, 5, 30, 0, 0),

    ROW("WSVGA", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry sc2235_res_list_316dm_vn310s[] = {

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 25, 5, 30, 1, 1),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("WSVGA", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 1),

    ROW("D1", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 1),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("WSVGA", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("WSVGA", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry sc4236_res_list[] = {

    ROW("2560X1440", "H265", 0, 3500, 1000, 5000, 15, 1, 20, 1, 1),

    ROW("2304X1536", "H265", 0, 3000, 500, 4000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 1),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2560X1440", "H265+", 0, 3500, 1000, 5000, 15, 1, 20, 1, 0),

    ROW("2304X1536", "H265+", 0, 3000, 500, 4000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265+", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265+", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2560X1440", "H264", 0, 5000, 1000, 8000, 15, 1, 20, 1, 0),

    ROW("2304X1536", "H264", 0, 4500, 1000, 6000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry sc4236_res_list_3MP[] = {

    ROW("2304X1296", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 1),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2304X1296", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265+", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265+", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2304X1296", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry ov4689_res_list[] = {

    ROW("2592X1944", "H265", 0, 4000, 1000, 6000, 15, BUILD_PICK(1, 5), 20, 1, 0),

    ROW("2688X1520", "H265", 0, 4000, 1000, 6000, 25, 5, 30, 1, 0),

    ROW("2560X1440", "H265", 0, 3500, 1000, 5000, 25, 5, 30, 1, 1),

    ROW("2048X1520", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2592X1944", "H265+", 0, 4000, 1000, 6000, 15, BUILD_PICK(1, 5), 20, 1, 0),

    ROW("2688X1520", "H265+", 0, 4000, 1000, 6000, 25, 5, 30, 1, 0),

    ROW("2560X1440", "H265+", 0, 3500, 1000, 5000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("480X360", "H265+", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265+", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2592X1944", "H264", 0, 6000, 1000, 8000, 15, BUILD_PICK(1, 5), 20, 1, 0),

    ROW("2688X1520", "H264", 0, 6000, 1000, 8000, 20, 5, BUILD_PICK(25, 20), 1, 0),

    ROW("2560X1440", "H264", 0, 5000, 1000, 8000, 20, BUILD_PICK(1, 5), BUILD_PICK(20, 25), 1, 0),

    ROW("2048X1520", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry imx335_res_list[] = {

    ROW("2592X1944", "H265", 0, 4000, 1000, 6000, 15, 1, 20, 1, 1),

    ROW("2560X1440", "H265", 0, 3500, 1000, 5000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 1),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2592X1944", "H265+", 0, 4000, 1000, 6000, 15, 1, 20, 1, 0),

    ROW("2560X1440", "H265+", 0, 3500, 1000, 5000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265+", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265+", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265+", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("D1", "H265+", 1, 600, 100, 1000, 25, 5, 30, 0, 0),

    ROW("VGA", "H265+", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265+", 1, 300, 50, 600, 25, 5, 30, 0, 0),

    ROW("480X360", "H265+", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265+", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    ROW("2592X1944", "H264", 0, 6000, 1000, 8000, 15, 1, 20, 1, 0),

    ROW("2560X1440", "H264", 0, 5000, 1000, 8000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H264", 0, 3500, 500, 5000, 25, 5, 30, 1, 0),

    ROW("1080P", "H264", 0, 3200, 500, 3500, 25, 5, 30, 1, 0),

    ROW("720P", "H264", 0, 2000, 300, 3000, 25, 5, 30, 1, 0),

    ROW("D1", "H264", 1, 800, 100, 1500, 25, 5, 30, 0, 0),

    ROW("VGA", "H264", 1, 500, 50, 1500, 25, 5, 30, 0, 0),

    ROW("640X360", "H264", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("480X360", "H264", 1, 400, 50, 2000, 25, 5, 30, 0, 0),

    ROW("CIF", "H264", 1, 256, 50, 800, 25, 5, 30, 0, 0),

    END(30),
};

VideoResEntry test_res_list[] = {

    ROW("2592X1944", "H265", 0, 4000, 1000, 6000, 15, 1, 20, 1, 1),

    ROW("2560X1440", "H265", 0, 3500, 1000, 5000, 25, 5, 30, 1, 0),

    ROW("2048X1520", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("2304X1296", "H265", 0, 2500, 500, 3500, 25, 5, 30, 1, 0),

    ROW("1080P", "H265", 0, 2000, 500, 3000, 25, 5, 30, 1, 0),

    ROW("720P", "H265", 0, 1000, 300, 2000, 25, 5, 30, 1, 0),

    ROW("1024X768", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 1),

    ROW("800X480", "H265", 1, 500, 100, 1000, 25, 5, 30, 0, 1),

    ROW("D1", "H265", 1, 600, 100, 1000, 25, 5, 30, 0, 1),

    ROW("VGA", "H265", 1, 400, 50, 1000, 25, 5, 30, 0, 0),

    ROW("640X360", "H265", 1, 300, 50, 600, 25, 5, 30, 0, 1),

    ROW("480X360", "H265", 1, 300, 50, 1000, 25, 5, 30, 0, 0),

    ROW("CIF", "H265", 1, 200, 50, 500, 25, 5, 30, 0, 0),

    END(30),
};

AudioCodecEntry g_audio_codec_list[] = {
    {"G.711", 1, 16, 8, 64, 1},  {"G.711", 1, 16, 16, 64, 0}, {"G.711A", 1, 16, 8, 64, 1},
    {"G.711A", 1, 16, 16, 64, 0}, {"AAC", 2, 16, 16, 16, 0},   {nullptr, 0, 0, 0, 0, 0},
};

AudioCodecEntry g_audio_codec_list_noaac[] = {
    {"G.711", 1, 16, 8, 64, 1},  {"G.711", 1, 16, 16, 64, 0}, {"G.711A", 1, 16, 8, 64, 1},
    {"G.711A", 1, 16, 16, 64, 0}, {nullptr, 0, 0, 0, 0, 0},
};

const G3ModuleEntry g_g3_module_list[] = {
    {"1c9e", "9e00", "U5100", "LONGSUNG", 10},
    {"1c9e", "9603", "U6100", "LONGSUNG", 20},
    {"12d1", "1404", "EM820W", "HUAWEI", 20},
    {"12d1", "1001", "EM660", "HWAWEI", 10},
    {nullptr, nullptr, nullptr, nullptr, 0},
};

namespace {

// The edits of the shared lists: one at a time, and a field is written only
// when its value changes, so that once a list is settled later calls only read.
std::mutex g_edit_mu;

template <typename T>
void Set(T& field, T value) {
  if (field != value) field = value;
}

bool Exists(const char* path) { return access(path, F_OK) == 0; }

// /etc/filesys.ver holds the edition tags.
bool VersionTag(const char* tag) {
  char text[64];
  if (ReadSmallFile("/etc/filesys.ver", text, sizeof(text)) <= 0) return false;
  return strstr(text, tag) != nullptr;
}

bool IsH265(const char* codec) { return codec != nullptr && strncmp(codec, "H265", 4) == 0; }

bool HasCodec(const VideoResEntry* list, const char* codec) {
  for (; list->codec != nullptr; ++list)
    if (strcmp(list->codec, codec) == 0) return true;
  return false;
}

VideoResEntry* Select(int type) {
  const bool dzoom = Exists("/opt/ch/flag.dzoom");
  switch (type) {
    case 0xB017:
      return no_video_res_list;
    case 0xB001: case 0xB002: case 0xB003: case 0xB004: case 0xB005: case 0xB006: case 0xB007:
    case 0xB016:
      if (Exists("/opt/ch/fisheye.360.flag")) return ov2710_res_list_360;
      if (Exists("/opt/ch/fisheye.180.flag")) return ov2710_res_list_180;
      if (type == 0xB005) return ov2710_res_list_vt310z;
      if (type == 0xB001 || type == 0xB003 || type == 0xB006)
        return VersionTag("_GQ") ? mstar_1080p_res_list_only264 : ov2710_res_list;
      return mstar_1080p_res_list_cust;
    case 0xB011: case 0xB019: case 0xB201:
      return dzoom ? sc2135_res_list_3mp : sc2135_res_list;
    case 0xB012:
      return dzoom ? sc2135_res_list_3mp : imx323_res_list;
    case 0xB021:
      return sc2232_res_list_vn310s3;
    case 0xB018: case 0xB01B: case 0xB023:
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
    case 0xB01A: case 0xB01D: case 0xB024:
#endif
      // Once the fenlo_connect edit has renamed every codec to H264 these rows
      // no longer exist: moving the defaults again would push them onto the
      // first rows, so the list keeps the defaults the first call gave it.
      if (!dzoom && HasCodec(sc2235_res_list_313e_3mp, "H265")) {
        SetResListDefault(sc2235_res_list_313e_3mp, 0, "H265", "1080P");
        SetResListDefault(sc2235_res_list_313e_3mp, 1, "H265", "640X360");
      }
      return sc2235_res_list_313e_3mp;
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
    case 0xB014: case 0xB01C: case 0xB01F: case 0xB020: case 0xB022:
#else
    case 0xB014: case 0xB01A: case 0xB01C: case 0xB01D: case 0xB01F: case 0xB020: case 0xB022:
#endif
    case 0xB202: case 0xB203: case 0xB205: case 0xB207: case 0xB208: case 0xB209: case 0xB20B:
      return dzoom ? sc2235_res_list_313e_3mp : sc2235_res_list_313e;
    case 0xB013:
      return cust_1080p_res_list;
    case 0xB015:
      return sc2135_res_list_960p;
    case 0xB01E:
      return ze1080p_res_list_313e;
    case 0xB103:
      return sc2235_res_list_316dm_vn310s;
    case 0xB206:
      return sc2235_res_list_316dm;
    case 0xB102: case 0xB107: case 0xB20A:
      return sc4236_res_list;
    case 0xB108:
      return sc4236_res_list_3MP;
    case 0xB101: case 0xB104: case 0xB105: case 0xB106: case 0xB204:
      return ov4689_res_list;
    case 0xB109:
      return VersionTag("_QP") ? test_res_list : imx335_res_list;
    default:
      return nullptr;
  }
}

// Appends text when it fits whole (with the NUL) in size bytes.
bool AppendWhole(char* buf, int size, int* len, const std::string& text) {
  if (*len + static_cast<int>(text.size()) >= size) return false;
  memcpy(buf + *len, text.c_str(), text.size() + 1);
  *len += static_cast<int>(text.size());
  return true;
}

std::string ResRowText(const VideoResEntry& e, const char* codec) {
  char row[160];
  snprintf(row, sizeof(row), "%s,%s,%d,%d,%d,%d,%d,%d,%d,%d,%d;", e.resolution, codec, e.stream, e.bitrate_default,
           e.bitrate_min, e.bitrate_max, e.fps_default, e.fps_min, e.fps_limit, e.flag, e.is_default);
  return row;
}

}  // namespace

extern "C" {

VideoResEntry* GetVideoResEntry(void) {
  const int type = GetProductType();
  SLOGF(8, 7, "product_type = %#x.\n\n", static_cast<unsigned>(type));
  std::lock_guard<std::mutex> lock(g_edit_mu);
  VideoResEntry* list = Select(type);
  if (list == nullptr) {
    SLOGF(8, 7, "cannot found device type.\n\n");
    return nullptr;
  }
#if defined(DEVSDK_SUPERVISOR) && DEVSDK_SUPERVISOR
  // The supervisor's build raises the sub stream last and holds every
  // stream's frame rate at 5 at least.
  ForceResListH264(list);
  FixResListDefaults(list);
  if (VersionTag("_Y_EN")) RaiseResListMaxFps(list, 1, 30);
  SetResListMinFps(list, 0, 5);
  SetResListMinFps(list, 1, 5);
#else
  if (VersionTag("_Y_EN")) RaiseResListMaxFps(list, 1, 30);
  ForceResListH264(list);
  FixResListDefaults(list);
#endif
  return list;
}

int GetVideoResEntryCount(VideoResEntry** out) {
  VideoResEntry* list = GetVideoResEntry();
  if (list == nullptr) return 0;
  if (out != nullptr) *out = list;
  int n = 0;
  while (list[n].codec != nullptr) ++n;
  return n;
}

int VideoResListHasH265(void) {
  const VideoResEntry* list = GetVideoResEntry();
  if (list == nullptr) return 0;
  for (; list->codec != nullptr; ++list)
    if (IsH265(list->codec)) return 1;
  return 0;
}

void GetVideoResList(char* buf, int size) {
  if (buf == nullptr || size <= 0) return;
  buf[0] = '\0';
  const VideoResEntry* list = GetVideoResEntry();
  if (list == nullptr) return;
  const bool no_h265 = Exists("/opt/ch/flag.no_need_h265");
  bool has_h265 = false;
  for (const VideoResEntry* e = list; e->codec != nullptr; ++e) has_h265 = has_h265 || IsH265(e->codec);
  const bool doubled = !has_h265 && Exists("/opt/ch/h264-h265.flag");
  int len = 0;
  // A row that does not fit whole ends the text.
  for (const VideoResEntry* e = list; e->codec != nullptr; ++e) {
    if (no_h265 && IsH265(e->codec)) continue;
    if (!AppendWhole(buf, size, &len, ResRowText(*e, e->codec))) break;
    if (doubled && !AppendWhole(buf, size, &len, ResRowText(*e, "H265"))) break;
  }
  SLOGF(8, 7, "GetVideoResList, len = %d, str= %s\n\n", len, buf);
}

AudioCodecEntry* GetAudioEntry(void) {
  const int type = GetProductType();
  SLOGF(8, 7, "product_type = %#x.\n\n", static_cast<unsigned>(type));
  switch (type) {
    case 0xB001: case 0xB002: case 0xB003: case 0xB004: case 0xB005: case 0xB006: case 0xB007:
    case 0xB101: case 0xB102: case 0xB103: case 0xB104: case 0xB109: case 0xB206: case 0xB20A:
      return g_audio_codec_list;
    case 0xB018:
      return VersionTag("_UH") ? g_audio_codec_list : g_audio_codec_list_noaac;
    default:
      return g_audio_codec_list_noaac;
  }
}

int GetAudioEntryCount(AudioCodecEntry** out) {
  AudioCodecEntry* list = GetAudioEntry();
  if (list == nullptr) return 0;
  if (out != nullptr) *out = list;
  int n = 0;
  while (list[n].name != nullptr) ++n;
  return n;
}

void GetAudioCodecList(char* buf, int size) {
  if (buf == nullptr || size <= 0) return;
  buf[0] = '\0';
  int len = 0;
  for (const AudioCodecEntry* e = GetAudioEntry(); e->name != nullptr; ++e) {
    char row[96];
    snprintf(row, sizeof(row), "%s,%d,%d,%d,%d,%d;", e->name, e->type, e->bits, e->sample_rate, e->bit_rate,
             e->is_default);
    if (!AppendWhole(buf, size, &len, row)) break;
  }
  SLOGF(8, 7, "GetAudioCodecList, str= %s\n\n", buf);
}

int G3GetUsbIds(char* vendor, char* product) {
  const int type = GetProductType();
  if (type != 0x1002 && type != 0x1003) return -1;
  if (vendor != nullptr) strcpy(vendor, "1c9e");
  if (product != nullptr) strcpy(product, "9603");
  return 0;
}

void TrimTrailingBlanks(char* text) {
  if (text == nullptr || text[0] == '\0') return;
  size_t n = strlen(text);
  while (n > 1 && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r' || text[n - 1] == '\n')) --n;
  text[n] = '\0';
}

int g3_get_module_type(char* vendor, char* product) {
  if (vendor == nullptr || product == nullptr) return -1;
  const int ret = G3GetUsbIds(vendor, product);
  if (ret != 0) {
    SLOGF(8, 7, "failed %d to get 3g data card vendor and prod id!\n\n", ret);
    return -1;
  }
  TrimTrailingBlanks(vendor);
  TrimTrailingBlanks(product);
  SLOGF(8, 7, "vendor: [%s], prod: [%s]\n\n", vendor, product);
  for (const G3ModuleEntry* m = g_g3_module_list; m->vendor != nullptr; ++m) {
    if (strcmp(m->vendor, vendor) == 0 && strcmp(m->product, product) == 0) {
      SLOGF(8, 7, "module: %s, vendor: %s\n\n", m->name, m->maker);
      return m->type;
    }
  }
  return 20;
}

void SetResListDefault(VideoResEntry* list, int stream, const char* codec, const char* resolution) {
  if (list == nullptr || codec == nullptr || resolution == nullptr) return;
  bool matched = false;
  VideoResEntry* first = nullptr;
  for (VideoResEntry* e = list; e->codec != nullptr; ++e) {
    if (e->stream != stream) continue;
    if (first == nullptr) first = e;
    const bool hit = strcmp(e->codec, codec) == 0 && e->resolution != nullptr && strcmp(e->resolution, resolution) == 0;
    Set(e->is_default, hit ? 1 : 0);
    matched = matched || hit;
  }
  if (!matched && first != nullptr) Set(first->is_default, 1);
}

void RaiseResListMaxFps(VideoResEntry* list, int stream, int fps) {
  if (list == nullptr) return;
  for (VideoResEntry* e = list; e->codec != nullptr; ++e) {
    if (e->stream != stream || e->fps_max >= fps) continue;
    Set(e->fps_max, fps);
    if (e->fps_limit < fps) Set(e->fps_limit, fps);
  }
}

void ForceResListH264(VideoResEntry* list) {
  if (list == nullptr || !Exists("/opt/ch/fenlo_connect")) return;
  static const char kH264[] = "H264";
  for (VideoResEntry* e = list; e->codec != nullptr; ++e)
    if (strcmp(e->codec, kH264) != 0) e->codec = kH264;
}

void FixResListDefaults(VideoResEntry* list) {
  if (list == nullptr) return;
  for (int stream = 0; stream <= 1; ++stream) {
    VideoResEntry* first = nullptr;
    bool any = false;
    for (VideoResEntry* e = list; e->codec != nullptr; ++e) {
      if (e->stream != stream) continue;
      if (first == nullptr) first = e;
      any = any || e->is_default > 0;
    }
    if (!any && first != nullptr) Set(first->is_default, 1);
  }
}

}  // extern "C"
