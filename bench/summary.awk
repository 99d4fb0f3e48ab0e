# Turns the tabular output of transforms_bench into the Markdown tables of
# docs/performance.md: one row per benchmark and size with the median and the
# minimum of the repetitions, then the ratios the targets speak of, of the
# medians and of the minima.
# Usage: awk -f bench/summary.awk bench-output.txt
function ms(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
}
function ratio(label, name, big, small) {
    if (!((name, big) in median && (name, small) in median)) return
    of_minima = minimum[name, small] > 0 ? sprintf("%.1f", minimum[name, big] / minimum[name, small]) : "–"
    printf "| %s: %s | %.1f | %s |\n", name, label, median[name, big] / median[name, small], of_minima
}
/^(forward|literal|inverse|dual|family)/ && $1 ~ /_(median|min)$/ {
    statistic = $1
    sub(/.*_/, "", statistic)
    sub(/_(median|min)$/, "", $1)
    split($1, part, "/")
    size = ""
    family = ""
    for (i = 1; i <= length(part); ++i) {
        if (part[i] ~ /^[0-9]+$/) { size = part[i]; break }
        family = family (family == "" ? "" : "/") part[i]
    }
    t = ms($2, $3)
    if (statistic == "min") {
        minimum[family, size] = t
        next
    }
    median[family, size] = t
    peak = $NF
    sub(/^peak_MB=/, "", peak)
    peak_mb[family, size] = peak
    if (!(family in seen)) { seen[family] = 1; order[++families] = family }
    if (!((family, size) in listed)) { listed[family, size] = 1; rows[family] = rows[family] " " size }
}
# The benchmarks' repetitions may come interleaved: the families in the
# order of this list, then any others as they came, each by size.
function arrange(    known, count, f, k, j, name, sorted, v, line) {
    count = split("forward/scheme1 forward/scheme3 forward/scheme4 forward/scheme5 " \
                  "forward/scheme1/row_norms forward/scheme3/row_norms " \
                  "forward/scheme4/row_norms forward/scheme5/row_norms literal/forward/scheme1 " \
                  "literal/forward/scheme1/row_norms inverse literal/inverse dual literal/dual",
                  known, " ")
    arranged = 0
    for (k = 1; k <= count; ++k)
        if (known[k] in seen) { placed[known[k]] = 1; arranged_order[++arranged] = known[k] }
    for (f = 1; f <= families; ++f) if (!(order[f] in placed)) arranged_order[++arranged] = order[f]
    for (f = 1; f <= arranged; ++f) {
        name = arranged_order[f]
        count = split(rows[name], sorted, " ")
        for (k = 2; k <= count; ++k)
            for (j = k; j > 1 && sorted[j] + 0 < sorted[j - 1] + 0; --j) {
                v = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = v
            }
        line = ""
        for (k = 1; k <= count; ++k) line = line " " sorted[k]
        rows[name] = line
    }
}
END {
    arrange()
    print "| benchmark | n | median (ms) | minimum (ms) | ns per point (median) | peak MB |"
    print "|---|---|---|---|---|---|"
    for (f = 1; f <= arranged; ++f) {
        name = arranged_order[f]
        count = split(rows[name], sizes, " ")
        for (k = 1; k <= count; ++k) {
            size = sizes[k]
            printf "| %s | %s | %.3g | %.3g | %.0f | %.1f |\n", name, size, median[name, size],
                minimum[name, size], median[name, size] * 1e6 / size, peak_mb[name, size]
        }
    }
    print ""
    print "| ratio | of the medians | of the minima |"
    print "|---|---|---|"
    for (f = 1; f <= arranged; ++f) {
        name = arranged_order[f]
        ratio("n = 2·10⁵ over n = 2·10⁴", name, 200000, 20000)
        ratio("n = 2·10⁴ over n = 2·10³", name, 20000, 2000)
        if (name ~ /dual|inverse|row_norms/) ratio("size 2000 over size 1000", name, 2000, 1000)
        ratio("size 500 over size 250", name, 500, 250)
    }
    grid_families()
}
# Row-norm mode beside the plain forward on each grid family: time per point,
# peak memory, and the ratios of the two (of the medians).
function grid_families(    grids, f, name, grid, plain, count, n_sizes, sizes, k, size, printed) {
    count = split("even jittered uniform irregular squares geometric alternating clustered rounded",
                  grids, " ")
    for (f = 1; f <= count; ++f) {
        grid = grids[f]
        name = "family/" grid "/row_norms"
        plain = "family/" grid "/plain"
        if (!(name in seen)) continue
        if (!printed) {
            print ""
            print "| grid | n | plain ns per point | row norms ns per point | time ratio | plain MB | row norms MB | memory ratio |"
            print "|---|---|---|---|---|---|---|---|"
            printed = 1
        }
        n_sizes = split(rows[name], sizes, " ")
        for (k = 1; k <= n_sizes; ++k) {
            size = sizes[k]
            if (!((plain, size) in median)) continue
            printf "| %s | %s | %.0f | %.0f | %.1f | %.1f | %.1f | %.2f |\n", grid, size,
                median[plain, size] * 1e6 / size, median[name, size] * 1e6 / size,
                median[name, size] / median[plain, size], peak_mb[plain, size],
                peak_mb[name, size], peak_mb[name, size] / peak_mb[plain, size]
        }
    }
}
