/* The least any program doing a menu-bar item's sampling costs: no toolkit, no drawing. It wakes
 * every INTERVAL seconds (on the monotonic clock, each wake planned from the last) and reads each
 * FILE from its start, kept open as the server keeps its /proc files.
 *
 *   WakeFloor [--read FILE]... [--interval SECONDS]
 *
 * bench/menubar-cost and bench/toolkit-floor run it beside conky and the menu-bar server. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

enum { kMaxFiles = 16 };

int main(int argc, char** argv) {
    int files[kMaxFiles];
    int count = 0;
    int interval = 2;
    for (int index = 1; index < argc; ++index) {
        if (strcmp(argv[index], "--read") == 0 && index + 1 < argc && count < kMaxFiles) {
            const char* path = argv[++index];
            files[count] = open(path, O_RDONLY | O_CLOEXEC);
            if (files[count] < 0) {
                fprintf(stderr, "WakeFloor: cannot open %s: %s\n", path, strerror(errno));
                return 1;
            }
            ++count;
        } else if (strcmp(argv[index], "--interval") == 0 && index + 1 < argc) {
            interval = atoi(argv[++index]);
            if (interval < 1)
                interval = 1;
        } else {
            fprintf(stderr, "usage: WakeFloor [--read FILE]... [--interval SECONDS]\n");
            return 2;
        }
    }
    static char text[16384];
    unsigned long sum = 0;
    struct timespec wake;
    clock_gettime(CLOCK_MONOTONIC, &wake);
    for (;;) {
        wake.tv_sec += interval;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, NULL) == EINTR) {
        }
        for (int file = 0; file < count; ++file) {
            ssize_t size = 0;
            for (ssize_t got; size < (ssize_t)sizeof text &&
                              (got = pread(files[file], text + size, sizeof text - (size_t)size, size)) > 0;)
                size += got;
            /* Something of what was read is kept, so the reads are not work thrown away. */
            if (size > 0)
                sum += (unsigned char)text[size - 1];
        }
        if (sum == 1)
            puts("");
    }
}
