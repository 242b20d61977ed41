/* Starts a window program on the X display and watches it from outside, the same way for
 * the program and for its baseline: what the screen shows and when, what its processes
 * hold in memory, and what CPU they use once its window is closed.
 *
 *     screen_probe [OPTIONS] -- PROGRAM ARGS...
 *
 *   --frames        record every change of the screen (X Damage, then a MIT-SHM grab)
 *   --threshold N   a change of at least N pixels counts as content shown (default 1000)
 *   --pss-at S      at S seconds, the PSS of the program and every process below it
 *   --hide-at S     at S seconds, ask its shown top-level windows to close (WM_DELETE_WINDOW);
 *                   frames are recorded only until then
 *   --cpu-from S    the CPU time of the process tree from S seconds until the end
 *   --until S       end the program after S seconds (default 8)
 *   --log           one line per recorded frame on standard error
 *
 * Prints key=value lines: shown_ms (the last change of at least the threshold: the last
 * time new content appeared), settled_ms (the first frame equal to the final one),
 * frames, pss_kb, ui_pss_kb, web_pss_kb, uss_kb and ui_uss_kb (private memory), ui_threads,
 * procs, hidden, and with --cpu-from
 * cpu_s, ui_ticks, web_ticks (from /proc/PID/stat), ui_ns, web_ns (from the threads'
 * schedstat, nanoseconds). Times are counted from just before the program is started.
 */

#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <dirent.h>
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

/* Set by SIGTERM or SIGINT: the program and its processes are ended before we go. */
static volatile sig_atomic_t stop_requested = 0;
static void request_stop(int sig) {
    (void)sig;
    stop_requested = 1;
}

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

static void die(const char* what) {
    fprintf(stderr, "screen_probe: %s\n", what);
    exit(1);
}

/* ---- processes ---- */

#define MAX_PROCS 256

/* The fields of /proc/<pid>/stat after the command name (state first), in `buf`;
   NULL when the process is gone. */
static char* stat_fields(int pid, char* buf, size_t size) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE* f = fopen(path, "r");
    if (!f) return NULL;
    size_t n = fread(buf, 1, size - 1, f);
    fclose(f);
    buf[n] = '\0';
    char* close = strrchr(buf, ')');
    return close == NULL || close[1] == '\0' ? NULL : close + 2;
}

static int parent_of(int pid) {
    char buf[1024];
    char* fields = stat_fields(pid, buf, sizeof buf);
    int ppid = -1;
    if (fields == NULL || sscanf(fields, "%*c %d", &ppid) != 1) return -1;
    return ppid;
}

/* `root` and every living process below it, root first. */
static int process_tree(int root, int* out) {
    int all[4096], parents[4096], count = 0;
    DIR* d = opendir("/proc");
    if (!d) return 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL && count < 4096) {
        char* end;
        long pid = strtol(e->d_name, &end, 10);
        if (*end != '\0' || pid <= 0) continue;
        all[count] = (int)pid;
        parents[count] = parent_of((int)pid);
        count++;
    }
    closedir(d);
    int n = 0;
    out[n++] = root;
    for (int i = 0; i < n && n < MAX_PROCS; i++)
        for (int j = 0; j < count && n < MAX_PROCS; j++)
            if (parents[j] == out[i]) out[n++] = all[j];
    return n;
}

static long status_field(int pid, const char* file, const char* key) {
    char path[64], line[256];
    snprintf(path, sizeof path, "/proc/%d/%s", pid, file);
    FILE* f = fopen(path, "r");
    if (!f) return -1;
    long value = -1;
    size_t len = strlen(key);
    while (fgets(line, sizeof line, f))
        if (strncmp(line, key, len) == 0) {
            value = strtol(line + len, NULL, 10);
            break;
        }
    fclose(f);
    return value;
}

/* utime + stime in clock ticks, the whole process, ended threads included. */
static long long cpu_ticks(int pid) {
    char buf[2048];
    char* p = stat_fields(pid, buf, sizeof buf);
    if (!p) return -1;
    /* After the name: state is field 3; utime and stime are fields 14 and 15. */
    unsigned long long utime = 0, stime = 0;
    for (int field = 3; field < 14; field++) {
        p = strchr(p, ' ');
        if (!p) return -1;
        p++;
    }
    if (sscanf(p, "%llu %llu", &utime, &stime) != 2) return -1;
    return (long long)(utime + stime);
}

/* Time on a CPU of the living threads, in nanoseconds. */
static long long cpu_ns(int pid) {
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/task", pid);
    DIR* d = opendir(path);
    if (!d) return -1;
    long long sum = 0;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.') continue;
        char file[320];
        snprintf(file, sizeof file, "/proc/%d/task/%s/schedstat", pid, e->d_name);
        FILE* f = fopen(file, "r");
        if (!f) continue;
        long long ns = 0;
        if (fscanf(f, "%lld", &ns) == 1) sum += ns;
        fclose(f);
    }
    closedir(d);
    return sum;
}

struct CpuSample {
    int n;
    int pids[MAX_PROCS];
    long long ticks[MAX_PROCS], ns[MAX_PROCS];
};

static void sample_cpu(int root, struct CpuSample* s) {
    s->n = process_tree(root, s->pids);
    for (int i = 0; i < s->n; i++) {
        s->ticks[i] = cpu_ticks(s->pids[i]);
        s->ns[i] = cpu_ns(s->pids[i]);
    }
}

/* ---- windows ---- */

static int hide_windows_of(Display* dpy, Window root, int pid) {
    Atom wm_pid = XInternAtom(dpy, "_NET_WM_PID", False);
    Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    Atom delete_window = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Window parent, root_return, *children = NULL;
    unsigned int count = 0;
    int hidden = 0;
    if (!XQueryTree(dpy, root, &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count; i++) {
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = NULL;
        if (XGetWindowProperty(dpy, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) != Success || data == NULL)
            continue;
        int owner = items == 1 ? (int)*(unsigned long*)data : -1;
        XFree(data);
        XWindowAttributes attrs;
        if (owner != pid || !XGetWindowAttributes(dpy, children[i], &attrs) || attrs.map_state != IsViewable) continue;
        XEvent ev;
        memset(&ev, 0, sizeof ev);
        ev.xclient.type = ClientMessage;
        ev.xclient.window = children[i];
        ev.xclient.message_type = protocols;
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = (long)delete_window;
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, children[i], False, NoEventMask, &ev);
        hidden++;
    }
    if (children) XFree(children);
    XFlush(dpy);
    return hidden;
}

/* ---- frames ---- */

static uint64_t frame_hash(const uint32_t* px, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ (px[i] & 0xffffffu)) * 1099511628211ull;
    return h;
}

int main(int argc, char** argv) {
    int frames_wanted = 0, log_frames = 0;
    long threshold = 1000;
    double until = 8, pss_at = -1, hide_at = -1, cpu_from = -1;
    int i = 1;
    for (; i < argc; i++) {
        const char* a = argv[i];
        if (strcmp(a, "--") == 0) {
            i++;
            break;
        } else if (strcmp(a, "--frames") == 0) frames_wanted = 1;
        else if (strcmp(a, "--log") == 0) log_frames = 1;
        else if (i + 1 < argc && strcmp(a, "--threshold") == 0) threshold = strtol(argv[++i], NULL, 10);
        else if (i + 1 < argc && strcmp(a, "--until") == 0) until = strtod(argv[++i], NULL);
        else if (i + 1 < argc && strcmp(a, "--pss-at") == 0) pss_at = strtod(argv[++i], NULL);
        else if (i + 1 < argc && strcmp(a, "--hide-at") == 0) hide_at = strtod(argv[++i], NULL);
        else if (i + 1 < argc && strcmp(a, "--cpu-from") == 0) cpu_from = strtod(argv[++i], NULL);
        else die("unknown option; see the comment at the top of screen_probe.c");
    }
    if (i >= argc) die("no program given");

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) die("cannot open the display");
    int screen = DefaultScreen(dpy);
    Window root = RootWindow(dpy, screen);
    int width = DisplayWidth(dpy, screen), height = DisplayHeight(dpy, screen);
    size_t pixels = (size_t)width * (size_t)height;

    int damage_event = 0, damage_error = 0;
    XImage* image = NULL;
    XShmSegmentInfo shm;
    uint32_t* previous = NULL;
    Damage damage = 0;
    if (frames_wanted) {
        if (!XDamageQueryExtension(dpy, &damage_event, &damage_error)) die("no X Damage extension");
        if (!XShmQueryExtension(dpy)) die("no MIT-SHM extension");
        image = XShmCreateImage(dpy, DefaultVisual(dpy, screen), (unsigned)DefaultDepth(dpy, screen), ZPixmap, NULL,
                                &shm, (unsigned)width, (unsigned)height);
        if (!image || image->bits_per_pixel != 32) die("the screen is not 32 bits per pixel");
        shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * (size_t)height, IPC_CREAT | 0600);
        if (shm.shmid < 0) die("shmget failed");
        shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
        shm.readOnly = False;
        if (!XShmAttach(dpy, &shm)) die("XShmAttach failed");
        shmctl(shm.shmid, IPC_RMID, NULL);
        previous = malloc(pixels * 4);
        if (!previous) die("out of memory");
        if (!XShmGetImage(dpy, root, image, 0, 0, AllPlanes)) die("cannot read the screen");
        memcpy(previous, image->data, pixels * 4);
        damage = XDamageCreate(dpy, root, XDamageReportNonEmpty);
        XSync(dpy, False);
    }

    struct sigaction on_stop;
    memset(&on_stop, 0, sizeof on_stop);
    on_stop.sa_handler = request_stop;
    sigaction(SIGTERM, &on_stop, NULL);
    sigaction(SIGINT, &on_stop, NULL);

    pid_t child = 0;
    const double t0 = now_ms();
    if (posix_spawnp(&child, argv[i], NULL, NULL, argv + i, environ) != 0) die("cannot start the program");

    double shown_ms = -1, settled_ms = -1;
    uint64_t last_hash = 0;
    long frames = 0;
    double hashes_t[4096];
    uint64_t hashes[4096];
    int nhashes = 0;
    long pss = -1, ui_pss = -1, web_pss = -1, ui_threads = -1, uss = 0, ui_uss = 0;
    int procs = 0, hidden = -1, ended = 0, exit_code = 0;
    struct CpuSample cpu_start, cpu_end;
    double cpu_start_ms = 0, cpu_end_ms = 0;
    int cpu_started = 0;
    int dirty = 0, recording = frames_wanted;

    for (;;) {
        double t = now_ms() - t0;
        if (stop_requested) break;
        if (!ended) {
            int status;
            if (waitpid(child, &status, WNOHANG) == child) {
                ended = 1;
                exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
        }
        if (pss_at >= 0 && t >= pss_at * 1e3 && pss < 0) {
            int tree[MAX_PROCS];
            procs = process_tree(child, tree);
            pss = 0;
            web_pss = 0;
            for (int k = 0; k < procs; k++) {
                long v = status_field(tree[k], "smaps_rollup", "Pss:");
                if (v < 0) continue;
                pss += v;
                if (k == 0) ui_pss = v;
                else web_pss += v;
                long own = status_field(tree[k], "smaps_rollup", "Private_Clean:") +
                           status_field(tree[k], "smaps_rollup", "Private_Dirty:");
                uss += own;
                if (k == 0) ui_uss = own;
            }
            ui_threads = status_field(child, "status", "Threads:");
        }
        if (hide_at >= 0 && t >= hide_at * 1e3 && hidden < 0) {
            hidden = hide_windows_of(dpy, root, child);
            recording = 0; /* what follows is the window going away */
        }
        if (cpu_from >= 0 && t >= cpu_from * 1e3 && !cpu_started) {
            sample_cpu(child, &cpu_start);
            cpu_start_ms = now_ms();
            cpu_started = 1;
        }
        if (t >= until * 1e3) {
            if (cpu_started) {
                sample_cpu(child, &cpu_end);
                cpu_end_ms = now_ms();
            }
            break;
        }

        /* Sleep until the next thing to do, or until the screen changes. */
        double next = until * 1e3;
        if (pss_at >= 0 && pss < 0 && pss_at * 1e3 < next) next = pss_at * 1e3;
        if (hide_at >= 0 && hidden < 0 && hide_at * 1e3 < next) next = hide_at * 1e3;
        if (cpu_from >= 0 && !cpu_started && cpu_from * 1e3 < next) next = cpu_from * 1e3;
        int timeout = (int)(next - t) + 1;
        if (timeout > 50) timeout = 50; /* also notices the program's end */
        if (!XPending(dpy)) {
            struct pollfd p = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, timeout);
        }
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (recording && ev.type == damage_event + XDamageNotify) dirty = 1;
        }
        if (dirty) {
            dirty = 0;
            XDamageSubtract(dpy, damage, None, None);
            if (!XShmGetImage(dpy, root, image, 0, 0, AllPlanes)) die("cannot read the screen");
            double at = now_ms() - t0;
            const uint32_t* now_px = (const uint32_t*)image->data;
            long changed = 0;
            for (size_t k = 0; k < pixels; k++) changed += ((now_px[k] ^ previous[k]) & 0xffffffu) != 0;
            if (changed > 0) {
                frames++;
                memcpy(previous, now_px, pixels * 4);
                last_hash = frame_hash(now_px, pixels);
                if (nhashes < 4096) {
                    hashes_t[nhashes] = at;
                    hashes[nhashes++] = last_hash;
                }
                if (changed >= threshold) shown_ms = at;
                if (log_frames) fprintf(stderr, "frame %.1f ms %ld pixels\n", at, changed);
            }
        }
    }

    if (frames_wanted) {
        for (int k = 0; k < nhashes; k++)
            if (hashes[k] == last_hash) {
                settled_ms = hashes_t[k];
                break;
            }
    }

    /* End the program and whatever it started. */
    int tree[MAX_PROCS];
    int ntree = ended ? 0 : process_tree(child, tree);
    if (!ended) {
        kill(child, SIGTERM);
        for (int k = 0; k < 300; k++) {
            if (waitpid(child, NULL, WNOHANG) == child) {
                ended = 2;
                break;
            }
            usleep(10000);
        }
        if (!ended) {
            kill(child, SIGKILL);
            waitpid(child, NULL, 0);
        }
    }
    for (int k = 1; k < ntree; k++) {
        for (int w = 0; w < 300 && kill(tree[k], 0) == 0; w++) usleep(10000);
        if (kill(tree[k], 0) == 0) kill(tree[k], SIGKILL);
    }

    if (ended == 1) {
        printf("exited=%d\n", exit_code);
        return 1;
    }
    if (stop_requested) {
        printf("stopped=1\n");
        return 1;
    }
    if (frames_wanted) printf("shown_ms=%.1f\nsettled_ms=%.1f\nframes=%ld\n", shown_ms, settled_ms, frames);
    if (pss_at >= 0)
        printf("pss_kb=%ld\nui_pss_kb=%ld\nweb_pss_kb=%ld\nuss_kb=%ld\nui_uss_kb=%ld\nui_threads=%ld\nprocs=%d\n", pss,
               ui_pss, web_pss, uss, ui_uss, ui_threads, procs);
    if (hide_at >= 0) printf("hidden=%d\n", hidden);
    if (cpu_started) {
        long long ui_ticks = 0, web_ticks = 0, ui_ns = 0, web_ns = 0;
        for (int k = 0; k < cpu_end.n; k++) {
            long long t_before = 0, n_before = 0;
            for (int j = 0; j < cpu_start.n; j++)
                if (cpu_start.pids[j] == cpu_end.pids[k]) {
                    t_before = cpu_start.ticks[j];
                    n_before = cpu_start.ns[j];
                }
            long long dt = cpu_end.ticks[k] - t_before, dn = cpu_end.ns[k] - n_before;
            if (dn < 0) dn = 0; /* a thread ended in between */
            if (k == 0) {
                ui_ticks += dt;
                ui_ns += dn;
            } else {
                web_ticks += dt;
                web_ns += dn;
            }
        }
        printf("cpu_s=%.3f\nui_ticks=%lld\nweb_ticks=%lld\nui_ns=%lld\nweb_ns=%lld\ntick_hz=%ld\nweb_procs=%d\n",
               (cpu_end_ms - cpu_start_ms) / 1e3, ui_ticks, web_ticks, ui_ns, web_ns, sysconf(_SC_CLK_TCK),
               cpu_end.n - 1);
    }
    if (image) {
        XShmDetach(dpy, &shm);
        shmdt(shm.shmaddr);
    }
    XCloseDisplay(dpy);
    return 0;
}
