/* ringstar: turns bytes into a C program that prints them, and reads such programs back. */
#ifndef RINGSTAR_H
#define RINGSTAR_H

/*
 * A writer turns a message into the text of a C program that, compiled and
 * run, prints exactly that message; a reader checks such a text and hands
 * back the message it prints. Both are fed in pieces of any size and hand
 * their output to a sink as they go, so memory stays bounded whatever the
 * length. Every function returns a status (RINGSTAR_OK or an error code);
 * the library prints nothing, never exits and throws nothing. Writers and
 * readers are independent of each other: any number may run at once, each
 * on one thread at a time.
 */

#include <stddef.h>
#include <stdint.h>

/* The library's version. The header's numbers are the version it came
 * with; ringstar_version_number() is that of the library linked. */
#define RINGSTAR_VERSION_MAJOR 1
#define RINGSTAR_VERSION_MINOR 3
#define RINGSTAR_VERSION_PATCH 0
#define RINGSTAR_VERSION_NUMBER \
  (RINGSTAR_VERSION_MAJOR * 10000 + RINGSTAR_VERSION_MINOR * 100 + RINGSTAR_VERSION_PATCH)

/* Every public function carries RINGSTAR_API: the shared library exports
 * these and nothing else. */
#if defined(RINGSTAR_BUILDING) && defined(__GNUC__)
#define RINGSTAR_API __attribute__((visibility("default")))
#else
#define RINGSTAR_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Status codes. */
typedef enum ringstar_status {
  RINGSTAR_OK = 0,
  RINGSTAR_E_ARGUMENT = 1,  /* a null pointer where one is needed, or an unknown option */
  RINGSTAR_E_RANGE = 2,     /* an option's value out of its range */
  RINGSTAR_E_STATE = 3,     /* a call out of order: feeding after the end, an option after the first byte,
                             * a call from within the writer's or reader's own sink, or one in a child
                             * process on a writer or reader made before its fork; changes nothing */
  RINGSTAR_E_MEMORY = 4,    /* memory could not be had, or the storage given is too small or misaligned */
  RINGSTAR_E_SINK = 5,      /* the sink reported a failure; the run is over */
  RINGSTAR_E_PROGRAM = 6    /* the text is not a program as ringstar writes it; see ringstar_reader_fault */
} ringstar_status;

/* A short phrase naming status code, e.g. "the sink failed"; never null. */
RINGSTAR_API const char *ringstar_status_name(int status);

/* The linked library's version, as RINGSTAR_VERSION_NUMBER and as "1.3.0". */
RINGSTAR_API unsigned ringstar_version_number(void);
RINGSTAR_API const char *ringstar_version_string(void);

/* Where a writer's program text and a reader's message go. Called with
 * size > 0; returns 0 once it has taken all size bytes, anything else for
 * a failure, which ends the run with RINGSTAR_E_SINK. Every byte of a call
 * that returned 0 belongs to the output as it would have been; nothing is
 * handed over after a failure. The data stays valid until the sink returns.
 * A call on the sink's own writer or reader from within it is refused with
 * RINGSTAR_E_STATE and changes nothing (ringstar_*_free is ignored). */
typedef int (*ringstar_sink)(void *user, const char *data, size_t size);

/* The seed ringstar's command line uses: the sum, wrapping at 2^32, of the
 * addresses of the argc strings of argv. The strings are never read. */
RINGSTAR_API uint32_t ringstar_seed_from_args(int argc, char *const *argv);

/* ---- Writer ---- */

typedef struct ringstar_writer ringstar_writer;

/* Options, set after creation and before the first message byte; passed
 * to ringstar_writer_set as an int, so that any value is safe to pass. */
typedef enum ringstar_writer_option {
  /* Threads the layout may use: 0 (the default) as many as keep the run
   * busy, from the CPUs this process may use; 1 the calling thread alone;
   * n up to RINGSTAR_THREADS_MAX, the calling thread and n - 1 carvers.
   * The program text is the same for every value. */
  RINGSTAR_WRITER_THREADS = 1
} ringstar_writer_option;
#define RINGSTAR_THREADS_MAX 64

/* A writer for seed whose program text goes to sink(user, ...). Writers
 * made with the same seed and fed the same message hand over the same
 * bytes, in pieces of any size. *writer is set to null on failure. */
RINGSTAR_API int ringstar_writer_create(ringstar_writer **writer, uint32_t seed, ringstar_sink sink, void *user);

/* The same in storage the caller owns: at least ringstar_writer_size()
 * bytes, aligned to RINGSTAR_ALIGNMENT. The library allocates nothing for
 * such a writer until carving threads start. The same storage may be
 * initialised again once the writer in it is freed.
 * ringstar_writer_estimate_size(threads) is the size a writer needs for
 * that RINGSTAR_WRITER_THREADS value (0 for one out of range): less for 1,
 * which needs no room for the carving threads' queue. A writer in storage
 * of that smaller size carves alone, its option at 1 from the start, and
 * refuses any other value with RINGSTAR_E_MEMORY. */
RINGSTAR_API size_t ringstar_writer_size(void);
RINGSTAR_API size_t ringstar_writer_estimate_size(int threads);
RINGSTAR_API int ringstar_writer_init_static(ringstar_writer **writer, void *storage, size_t size, uint32_t seed,
                                             ringstar_sink sink, void *user);

/* Storage given to ringstar_*_init_static starts at a multiple of
 * RINGSTAR_ALIGNMENT. C99 has no way to align an array; this recipe takes
 * RINGSTAR_ALIGNMENT - 1 bytes more and starts at the first aligned byte:
 *
 *   static unsigned char area[RINGSTAR_WRITER_STATIC_SIZE + RINGSTAR_ALIGNMENT - 1];
 *   ringstar_writer *w;
 *   int st = ringstar_writer_init_static(&w, RINGSTAR_ALIGN_UP(area), RINGSTAR_WRITER_STATIC_SIZE,
 *                                        seed, sink, user);
 *
 * or, sized at run time, malloc(ringstar_writer_size() + RINGSTAR_ALIGNMENT - 1)
 * and RINGSTAR_ALIGN_UP of what it returns (free the pointer malloc gave). */
#define RINGSTAR_ALIGNMENT 64
#define RINGSTAR_ALIGN_UP(p) \
  ((void *)(((uintptr_t)(p) + (RINGSTAR_ALIGNMENT - 1)) & ~(uintptr_t)(RINGSTAR_ALIGNMENT - 1)))

/* Sets an option before the first message byte. A value out of its bounds
 * (RINGSTAR_E_RANGE), an unknown option (RINGSTAR_E_ARGUMENT) or a call
 * out of order (RINGSTAR_E_STATE) is refused and changes nothing. */
RINGSTAR_API int ringstar_writer_set(ringstar_writer *writer, int option, int value);
/* The option's value in *value. */
RINGSTAR_API int ringstar_writer_get(const ringstar_writer *writer, int option, int *value);
/* The least and the greatest value the option takes, in *lowest and
 * *highest when these are not null; RINGSTAR_E_ARGUMENT for an unknown one. */
RINGSTAR_API int ringstar_writer_option_bounds(int option, int *lowest, int *highest);

/* The next size bytes of the message. The text goes to the sink in pieces
 * of up to 64 KB; some of it stays buffered until ringstar_writer_finish.
 * A null message with size > 0 is refused (RINGSTAR_E_ARGUMENT) and
 * changes nothing; size 0 changes nothing and is no first byte. */
RINGSTAR_API int ringstar_writer_feed(ringstar_writer *writer, const void *message, size_t size);

/* Hands over all text buffered so far, for a caller that must stop early
 * or wait; the run goes on. Frequent flushes cost speed. */
RINGSTAR_API int ringstar_writer_flush(ringstar_writer *writer);

/* The message has ended: writes the closing filler and trailer and hands
 * over all that is left. Afterwards the writer only takes ringstar_writer_free. */
RINGSTAR_API int ringstar_writer_finish(ringstar_writer *writer);

/* Starts the writer afresh for seed, whatever its last run came to: as a
 * writer just made, with its storage, sink and options kept. */
RINGSTAR_API int ringstar_writer_reset(ringstar_writer *writer, uint32_t seed);

/* Ends the writer's threads and releases it; storage given to
 * ringstar_writer_init_static is the caller's again. Null is ignored. */
RINGSTAR_API void ringstar_writer_free(ringstar_writer *writer);

/* ---- Reader ---- */

typedef struct ringstar_reader ringstar_reader;

/* Flags of a reader. */
#define RINGSTAR_READ_PICTURE 1u /* also check every cell of the picture against the layout ringstar draws; implies STRICT */
#define RINGSTAR_READ_STRICT 2u  /* check the text byte for byte as ringstar writes it, layout included */

/* A reader whose message bytes go to sink(user, ...), each as soon as its
 * statement has been read and found sound. flags: 0 or RINGSTAR_READ_*, others
 * are RINGSTAR_E_ARGUMENT. */
RINGSTAR_API int ringstar_reader_create(ringstar_reader **reader, unsigned flags, ringstar_sink sink, void *user);

/* The same in storage the caller owns: at least ringstar_reader_size()
 * bytes, aligned to RINGSTAR_ALIGNMENT. Such a reader allocates nothing
 * unless RINGSTAR_READ_PICTURE is set, whose check allocates its own
 * memory. */
RINGSTAR_API size_t ringstar_reader_size(void);
RINGSTAR_API int ringstar_reader_init_static(ringstar_reader **reader, void *storage, size_t size, unsigned flags,
                                             ringstar_sink sink, void *user);

/* The next size bytes of the program text. RINGSTAR_E_PROGRAM once a fault
 * is known; the message bytes before it have gone to the sink. */
RINGSTAR_API int ringstar_reader_feed(ringstar_reader *reader, const void *text, size_t size);

/* Options of a reader, set after creation and before the first byte of
 * text, as a writer's (ringstar_writer_set). */
typedef enum ringstar_reader_option {
  /* Threads the picture check may use, the calling thread's included: 0
   * (the default) as many as keep it busy, from the CPUs this process may
   * use; 1 the calling thread alone; n up to RINGSTAR_THREADS_MAX. The
   * verdict is the same for every value. */
  RINGSTAR_READER_THREADS = 1
} ringstar_reader_option;

RINGSTAR_API int ringstar_reader_set(ringstar_reader *reader, int option, int value);
RINGSTAR_API int ringstar_reader_get(const ringstar_reader *reader, int option, int *value);
RINGSTAR_API int ringstar_reader_option_bounds(int option, int *lowest, int *highest);

/* The text has ended: RINGSTAR_OK when it was a whole, sound program. */
RINGSTAR_API int ringstar_reader_finish(ringstar_reader *reader);

/* Starts the reader afresh with flags, whatever its last reading came to:
 * as a reader just made, with its storage and sink kept. */
RINGSTAR_API int ringstar_reader_reset(ringstar_reader *reader, unsigned flags);

/* After RINGSTAR_E_PROGRAM: what was expected at the first place that is
 * not as ringstar writes it, e.g. "expected '*' or '(' in a statement",
 * with its line and column (from 1) in *line and *column when these are
 * not null. Null while no fault is known. The text lives as long as the
 * reader. */
RINGSTAR_API const char *ringstar_reader_fault(const ringstar_reader *reader, unsigned long long *line,
                                              unsigned *column);

/* After a finish with RINGSTAR_READ_PICTURE that returned RINGSTAR_OK: the
 * random state (30 bits, after the first draw) that drew the picture, in
 * *state. RINGSTAR_E_STATE when the picture has no star, so that every
 * state draws it, or when it is not known yet. */
RINGSTAR_API int ringstar_reader_state(const ringstar_reader *reader, uint32_t *state);

RINGSTAR_API void ringstar_reader_free(ringstar_reader *reader);

/* ---- One-shot calls ---- */

/* The whole program for seed and the size bytes at message, written into
 * the capacity bytes at dst, its length in *written; RINGSTAR_E_MEMORY,
 * *written 0, when it does not fit. It always fits in
 * ringstar_write_bound(size) bytes. */
RINGSTAR_API int ringstar_write(void *dst, size_t capacity, size_t *written, uint32_t seed, const void *message,
                                size_t size);
RINGSTAR_API size_t ringstar_write_bound(size_t size);

/* The message of the whole program text at text, read as a reader with
 * flags reads it, written into the capacity bytes at dst, its length in
 * *written (with RINGSTAR_E_PROGRAM, the bytes before the fault);
 * RINGSTAR_E_MEMORY when it does not fit. It always fits in
 * ringstar_read_bound(size) bytes. */
RINGSTAR_API int ringstar_read(void *dst, size_t capacity, size_t *written, unsigned flags, const void *text,
                               size_t size);
RINGSTAR_API size_t ringstar_read_bound(size_t size);

#ifdef __cplusplus
}
#endif

/* For programs linked with the static library of this very version only:
 * storage sizes known at compile time, so that a run can live in static
 * storage. They change between versions. */
#if defined(RINGSTAR_STATIC_LINKING_ONLY) && !defined(RINGSTAR_STATIC_SIZES)
#define RINGSTAR_STATIC_SIZES
#define RINGSTAR_WRITER_STATIC_SIZE (656u * 1024u)           /* a writer with any thread count */
#define RINGSTAR_WRITER_STATIC_SIZE_ONE_THREAD (264u * 1024u) /* one with RINGSTAR_WRITER_THREADS 1 */
#define RINGSTAR_READER_STATIC_SIZE 768u
#endif

#endif /* RINGSTAR_H */
