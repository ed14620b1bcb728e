/* roundtrip.c: turns a string into a ringstar program and reads it back, through the library's C API. */
/*
 * Usage: roundtrip [MESSAGE]
 *
 * Writes the program for MESSAGE (a greeting by default) into memory,
 * feeds that text to a reader in pieces, and compares what the reader
 * hands back with MESSAGE. Prints one line of sizes and exits 0 when they
 * are the same; otherwise one line "roundtrip: ..." on standard error and
 * exit status 1.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <ringstar.h>

/* A buffer that grows as a sink appends to it. */
struct buf {
	char *p;     /* the bytes, or NULL while empty */
	size_t n;    /* bytes held */
	size_t cap;  /* bytes allocated */
};

/* The sink of the writer and of the reader: appends size bytes to the
 * struct buf at user. Returns 0 once they are taken, 1 when memory runs
 * out, which ends the run with RINGSTAR_E_SINK. */
static int
collect(void *user, const char *data, size_t size)
{
	struct buf *b = user;
	size_t cap;
	char *p;

	if (size > b->cap - b->n) {
		cap = b->cap ? b->cap : 4096;
		while (cap - b->n < size) {
			if (cap > (size_t)-1 / 2)
				return 1;
			cap *= 2;
		}
		if ((p = realloc(b->p, cap)) == NULL)
			return 1;
		b->p = p;
		b->cap = cap;
	}
	memcpy(b->p + b->n, data, size);
	b->n += size;
	return 0;
}

/* Prints "roundtrip: what: the status's name" and returns 1. */
static int
fail(const char *what, int status)
{
	fprintf(stderr, "roundtrip: %s: %s\n", what, ringstar_status_name(status));
	return 1;
}

/* Writes the program for msg into prog. */
static int
write_program(const char *msg, size_t len, struct buf *prog)
{
	ringstar_writer *w;
	int st;

	/* Any seed will do; the filter's own is ringstar_seed_from_args(). */
	if ((st = ringstar_writer_create(&w, 20261225u, collect, prog)) != RINGSTAR_OK)
		return fail("cannot make a writer", st);
	if ((st = ringstar_writer_feed(w, msg, len)) == RINGSTAR_OK)
		st = ringstar_writer_finish(w);
	ringstar_writer_free(w);
	return st == RINGSTAR_OK ? 0 : fail("cannot write the program", st);
}

/* Reads the program in prog back into msg, checking it byte for byte as
 * ringstar writes it, in pieces of 4 KB as from a file. */
static int
read_program(const struct buf *prog, struct buf *msg)
{
	ringstar_reader *r;
	const char *why;
	unsigned long long line;
	unsigned col;
	size_t off, k;
	int st;

	if ((st = ringstar_reader_create(&r, RINGSTAR_READ_STRICT, collect, msg)) != RINGSTAR_OK)
		return fail("cannot make a reader", st);
	for (off = 0, st = RINGSTAR_OK; off < prog->n && st == RINGSTAR_OK; off += k) {
		k = prog->n - off < 4096 ? prog->n - off : 4096;
		st = ringstar_reader_feed(r, prog->p + off, k);
	}
	if (st == RINGSTAR_OK)
		st = ringstar_reader_finish(r);
	if (st == RINGSTAR_E_PROGRAM) {
		/* Where the text stops being a program as ringstar writes it. */
		why = ringstar_reader_fault(r, &line, &col);
		fprintf(stderr, "roundtrip: %llu:%u: %s\n", line, col, why);
	}
	ringstar_reader_free(r);
	if (st == RINGSTAR_E_PROGRAM)
		return 1;
	return st == RINGSTAR_OK ? 0 : fail("cannot read the program back", st);
}

int
main(int argc, char **argv)
{
	const char *msg = argc > 1 ? argv[1] : "Hello, world!\n";
	size_t len = strlen(msg);
	struct buf prog = {NULL, 0, 0}, back = {NULL, 0, 0};
	int bad;

	/* The header and the library linked must be of one major version. */
	if (ringstar_version_number() / 10000 != RINGSTAR_VERSION_MAJOR) {
		fprintf(stderr, "roundtrip: header %d.%d.%d, library %s\n", RINGSTAR_VERSION_MAJOR,
		    RINGSTAR_VERSION_MINOR, RINGSTAR_VERSION_PATCH, ringstar_version_string());
		return 1;
	}
	bad = write_program(msg, len, &prog) || read_program(&prog, &back);
	if (!bad && (back.n != len || (len > 0 && memcmp(back.p, msg, len) != 0))) {
		fprintf(stderr, "roundtrip: the message read back differs\n");
		bad = 1;
	}
	if (!bad)
		printf("%lu bytes of message, %lu bytes of C, read back unchanged\n",
		    (unsigned long)len, (unsigned long)prog.n);
	free(prog.p);
	free(back.p);
	return bad;
}
