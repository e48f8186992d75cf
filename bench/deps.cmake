# zuv_bench_deps(<bench name without _bench> <modules>...)
zuv_bench_deps(quote base)
zuv_bench_deps(diff diff)
