/* A C99 program outside the tree that holds the installed library to its contract: misuse refused, reset, one-shot calls, sizes. */
#define _POSIX_C_SOURCE 200809L
#define RINGSTAR_STATIC_LINKING_ONLY
#include <ringstar.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static int failures;

static void expect(int ok, const char *what)
{
    if (!ok) {
        printf("FAILED: %s\n", what);
        ++failures;
    }
}

/* A growing buffer as a sink; with a writer to call back into on its
 * first call, whose refusals it counts. */
struct text {
    char *p;
    size_t len, cap;
    ringstar_writer *reenter;
    int refused;
};

static int take(void *user, const char *data, size_t size)
{
    struct text *t = user;
    if (t->reenter != NULL) {
        ringstar_writer *w = t->reenter;
        t->reenter = NULL;
        t->refused += ringstar_writer_feed(w, "zz", 2) == RINGSTAR_E_STATE;
        t->refused += ringstar_writer_finish(w) == RINGSTAR_E_STATE;
        ringstar_writer_free(w); /* ignored */
    }
    if (t->len + size > t->cap) {
        size_t cap = t->cap * 2 + size;
        char *p = realloc(t->p, cap);
        if (p == NULL)
            return 1;
        t->p = p;
        t->cap = cap;
    }
    memcpy(t->p + t->len, data, size);
    t->len += size;
    return 0;
}

/* The program for seed and msg, from a writer in storage when storage is
 * not null; the sink calls back into it on its first call when reenter. */
static struct text program(uint32_t seed, const char *msg, size_t n, void *storage, size_t size, int reenter)
{
    struct text t = {NULL, 0, 0, NULL, 0};
    ringstar_writer *w = NULL;
    int st = storage != NULL ? ringstar_writer_init_static(&w, storage, size, seed, take, &t)
                             : ringstar_writer_create(&w, seed, take, &t);
    if (reenter)
        t.reenter = w;
    if (st == RINGSTAR_OK)
        st = ringstar_writer_feed(w, "", 0);
    if (st == RINGSTAR_OK)
        st = ringstar_writer_set(w, RINGSTAR_WRITER_THREADS, 1); /* the empty feed was no first byte */
    if (st == RINGSTAR_OK)
        st = ringstar_writer_feed(w, msg, n);
    if (st == RINGSTAR_OK)
        st = ringstar_writer_finish(w);
    ringstar_writer_free(w);
    expect(st == RINGSTAR_OK, "a writer's run");
    return t;
}

static unsigned char area[RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD + RINGSTAR_ALIGNMENT - 1];

int main(void)
{
    enum { n = 3000 };
    static char msg[n];
    size_t k, written = 0;
    struct text plain, again, inner, alone;
    char *buf, *back;
    ringstar_writer *w = NULL;
    pid_t child;
    int status = 0;

    for (k = 0; k < n; ++k)
        msg[k] = (char)(k * 7 + k / 13);
    plain = program(42, msg, n, NULL, 0, 0);

    /* A call from within the sink is refused and the program unchanged. */
    inner = program(42, msg, n, NULL, 0, 1);
    expect(inner.refused == 2, "calls from within the sink refused");
    expect(inner.len == plain.len && memcmp(inner.p, plain.p, plain.len) == 0, "the program unchanged by them");

    /* A writer in aligned static storage of one thread's size. */
    alone = program(42, msg, n, RINGSTAR_ALIGN_UP(area), RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD, 0);
    expect(alone.len == plain.len && memcmp(alone.p, plain.p, plain.len) == 0, "the same program in static storage");
    expect(ringstar_writer_estimate_size(1) <= RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD &&
               ringstar_writer_size() <= RINGSTAR_WRITER_STATIC_SIZE,
           "the static sizes cover the writers");

    /* The one-shot write fits in the bound and in the program's size, not one byte less. */
    buf = malloc(ringstar_write_bound(n));
    expect(buf != NULL && ringstar_write(buf, ringstar_write_bound(n), &written, 42, msg, n) == RINGSTAR_OK &&
               written == plain.len && memcmp(buf, plain.p, written) == 0,
           "the one-shot write in its bound");
    expect(ringstar_write(buf, plain.len - 1, &written, 42, msg, n) == RINGSTAR_E_MEMORY, "one byte short refused");
    back = malloc(ringstar_read_bound(plain.len));
    expect(back != NULL &&
               ringstar_read(back, ringstar_read_bound(plain.len), &written, RINGSTAR_READ_STRICT, plain.p, plain.len) ==
                   RINGSTAR_OK &&
               written == n && memcmp(back, msg, n) == 0,
           "the one-shot read in its bound");

    /* Reset: the next run is that of a fresh writer. */
    again.p = NULL, again.len = again.cap = 0, again.reenter = NULL;
    if (ringstar_writer_create(&w, 7, take, &again) == RINGSTAR_OK) {
        ringstar_writer_feed(w, "abc", 3);
        expect(ringstar_writer_reset(w, 42) == RINGSTAR_OK, "reset");
        again.len = 0;
        ringstar_writer_feed(w, msg, n);
        ringstar_writer_finish(w);
        expect(again.len == plain.len && memcmp(again.p, plain.p, plain.len) == 0, "reset to a fresh run");

        /* After fork, the parent's writer is refused in the child at once. */
        ringstar_writer_reset(w, 42);
        again.len = 0;
        ringstar_writer_feed(w, msg, 10);
        fflush(stdout);
        child = fork();
        if (child == 0) {
            struct text mine;
            if (ringstar_writer_feed(w, msg, 10) != RINGSTAR_E_STATE || ringstar_writer_finish(w) != RINGSTAR_E_STATE)
                _exit(2);
            ringstar_writer_free(w);
            mine = program(42, msg, n, NULL, 0, 0);
            _exit(mine.len == plain.len && memcmp(mine.p, plain.p, plain.len) == 0 ? 0 : 3);
        }
        expect(child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0,
               "a parent's writer refused in the child, the child's own working");
        expect(ringstar_writer_feed(w, msg + 10, n - 10) == RINGSTAR_OK && ringstar_writer_finish(w) == RINGSTAR_OK &&
                   again.len == plain.len && memcmp(again.p, plain.p, plain.len) == 0,
               "the parent's writer goes on");
        ringstar_writer_free(w);
    }
    free(buf);
    free(back);
    free(plain.p);
    free(inner.p);
    free(alone.p);
    free(again.p);
    if (failures == 0)
        printf("contract held\n");
    return failures != 0;
}
