/* The page's entry points into the library: one writer and one reader at a time, their output gathered for the worker. */
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <emscripten/emscripten.h>

#include "ringstar.h"

/* Output of the current run, taken by the worker after each call. */
typedef struct Buf {
  char *p;   /* bytes */
  size_t n;  /* bytes held */
  size_t c;  /* capacity */
  int full;  /* memory ran out: the sink failed */
} Buf;

static Buf out;                  /* what the writer or the reader handed over */
static char *in;                 /* where the worker puts the next piece of input */
static size_t in_c;              /* its capacity */
static ringstar_writer *wr;      /* the writer, or null */
static ringstar_reader *rd;      /* the reader, or null */

/* Takes every byte, growing the buffer; 1 when memory runs out. */
static int take(void *user, const char *data, size_t size) {
  Buf *b = user;
  if (!b->p || b->n + size > b->c) {
    size_t c = b->c ? b->c : 1u << 16;
    while (c < b->n + size) c *= 2;
    char *p = b->p ? realloc(b->p, c) : malloc(c);
    if (!p) return b->full = 1;
    b->p = p;
    b->c = c;
  }
  memcpy(b->p + b->n, data, size);
  b->n += size;
  return 0;
}

/* Room for size bytes of input; null when there is no memory for it. */
EMSCRIPTEN_KEEPALIVE void *pg_input(size_t size) {
  if (size > in_c) {
    char *p = realloc(in, size);
    if (!p) return NULL;
    in = p;
    in_c = size;
  }
  return in;
}

EMSCRIPTEN_KEEPALIVE const char *pg_out_data(void) { return out.p; }
EMSCRIPTEN_KEEPALIVE size_t pg_out_size(void) { return out.n; }
EMSCRIPTEN_KEEPALIVE void pg_out_clear(void) { out.n = 0; }

/* Hands the output's buffer over, to be freed with pg_free once its
   bytes are used; what follows goes to a new one as large. */
EMSCRIPTEN_KEEPALIVE char *pg_out_detach(void) {
  char *p = out.p;
  out.p = NULL;
  out.n = 0;
  return p;
}

EMSCRIPTEN_KEEPALIVE void pg_free(void *p) { free(p); }
EMSCRIPTEN_KEEPALIVE const char *pg_status_name(int status) { return ringstar_status_name(status); }
EMSCRIPTEN_KEEPALIVE const char *pg_version(void) { return ringstar_version_string(); }

/* A writer for seed, replacing any before it: on this thread and up to
   threads - 1 carvers where the module has threads, else on this one. */
EMSCRIPTEN_KEEPALIVE int pg_writer_start(uint32_t seed, int threads) {
  ringstar_writer_free(wr);
  out.n = 0;
  out.full = 0;
#ifndef __EMSCRIPTEN_PTHREADS__
  threads = 1;
#endif
  if (threads < 1) threads = 1;
  int s = ringstar_writer_create(&wr, seed, take, &out);
  if (s == RINGSTAR_OK) s = ringstar_writer_set(wr, RINGSTAR_WRITER_THREADS, threads);
  return s;
}

/* 1 where the module has threads, else 0. */
EMSCRIPTEN_KEEPALIVE int pg_threaded(void) {
#ifdef __EMSCRIPTEN_PTHREADS__
  return 1;
#else
  return 0;
#endif
}

/* The next size bytes of the message, from pg_input's room. */
EMSCRIPTEN_KEEPALIVE int pg_writer_feed(size_t size) {
  return wr ? ringstar_writer_feed(wr, in, size) : RINGSTAR_E_STATE;
}

EMSCRIPTEN_KEEPALIVE int pg_writer_finish(void) { return wr ? ringstar_writer_finish(wr) : RINGSTAR_E_STATE; }

EMSCRIPTEN_KEEPALIVE void pg_writer_end(void) {
  ringstar_writer_free(wr);
  wr = NULL;
}

/* A reader, with the picture check when picture is not 0, replacing any before it. */
EMSCRIPTEN_KEEPALIVE int pg_reader_start(int picture) {
  ringstar_reader_free(rd);
  out.n = 0;
  out.full = 0;
  return ringstar_reader_create(&rd, picture ? RINGSTAR_READ_PICTURE : 0, take, &out);
}

EMSCRIPTEN_KEEPALIVE int pg_reader_feed(size_t size) {
  return rd ? ringstar_reader_feed(rd, in, size) : RINGSTAR_E_STATE;
}

EMSCRIPTEN_KEEPALIVE int pg_reader_finish(void) { return rd ? ringstar_reader_finish(rd) : RINGSTAR_E_STATE; }

/* The fault's text, or null; its line (a double, exact to 2^53) and column. */
EMSCRIPTEN_KEEPALIVE const char *pg_fault_text(void) { return rd ? ringstar_reader_fault(rd, NULL, NULL) : NULL; }

EMSCRIPTEN_KEEPALIVE double pg_fault_line(void) {
  unsigned long long line = 0;
  if (rd) ringstar_reader_fault(rd, &line, NULL);
  return (double)line;
}

EMSCRIPTEN_KEEPALIVE unsigned pg_fault_column(void) {
  unsigned column = 0;
  if (rd) ringstar_reader_fault(rd, NULL, &column);
  return column;
}

/* The random state the picture check found, or -1 when none is known. */
EMSCRIPTEN_KEEPALIVE double pg_reader_state(void) {
  uint32_t state;
  return rd && ringstar_reader_state(rd, &state) == RINGSTAR_OK ? (double)state : -1.0;
}

EMSCRIPTEN_KEEPALIVE void pg_reader_end(void) {
  ringstar_reader_free(rd);
  rd = NULL;
}
