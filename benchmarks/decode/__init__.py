"""The decode benchmark in rooms: its rows (`rows`), the corpus and its workloads (`corpus`),
the worker processes that time a row (`worker`, `floors`), the parent that runs them in turns
(`harness`) and the Markdown report (`report`). `benchmarks/bench_decode.py` is its command."""
