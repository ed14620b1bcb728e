#!/usr/bin/env python3
"""The built site's sizes, as README gives them: every file, the whole site, and the module (wasm and its JavaScript glue)."""
import os
import sys


def kb(n):
    return f"{n / 1000:.0f} KB"


def main():
    site = sys.argv[1] if len(sys.argv) > 1 else "build-wasm/site"
    if not os.path.isfile(os.path.join(site, "ringstar.wasm")):
        print(f"site_sizes: no built site at {site} (build the wasm preset's site target)", file=sys.stderr)
        return 1
    sizes = {f: os.path.getsize(os.path.join(site, f)) for f in sorted(os.listdir(site))
             if os.path.isfile(os.path.join(site, f))}
    for f, n in sizes.items():
        print(f"{n:>9,} B  {f}")
    page = [f for f in sizes if f not in ("ringstar.wasm", "ringstar.js")]
    print(f"site {kb(sum(sizes.values()))} in all ({len(sizes)} files): the page's {len(page)} files "
          f"{kb(sum(sizes[f] for f in page))}, wasm {kb(sizes['ringstar.wasm'])}, its JavaScript glue {kb(sizes['ringstar.js'])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
