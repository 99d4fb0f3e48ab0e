# Turns the tabular output of transforms_bench into the Markdown tables of
# docs/performance.md: one row per benchmark and size (the median of the
# repetitions when there are several), then the ratios the targets speak of.
# Usage: awk -f bench/summary.awk bench-output.txt
function ms(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
}
/^(forward|literal|inverse|dual)/ {
    # With repetitions, only the medians count.
    if ($1 ~ /_(mean|stddev|cv)$/) next
    sub(/_median$/, "", $1)
    split($1, part, "/")
    size = ""
    family = ""
    for (i = 1; i <= length(part); ++i) {
        if (part[i] ~ /^[0-9]+$/) { size = part[i]; break }
        family = family (family == "" ? "" : "/") part[i]
    }
    t = ms($2, $3)
    per_point = t * 1e6 / size
    peak = $NF
    sub(/^peak_MB=/, "", peak)
    time[family, size] = t
    if (!(family in seen)) { seen[family] = 1; order[++families] = family }
    printf "| %s | %s | %.3g | %.0f | %.1f |\n", family, size, t, per_point, peak
}
END {
    print ""
    print "| ratio | value |"
    print "|---|---|"
    for (f = 1; f <= families; ++f) {
        name = order[f]
        if ((name, 200000) in time && (name, 20000) in time)
            printf "| %s: n = 2·10⁵ over n = 2·10⁴ | %.1f |\n", name, time[name, 200000] / time[name, 20000]
        if ((name, 20000) in time && (name, 2000) in time)
            printf "| %s: n = 2·10⁴ over n = 2·10³ | %.1f |\n", name, time[name, 20000] / time[name, 2000]
        if (name ~ /dual|inverse|row_norms/ && (name, 2000) in time && (name, 1000) in time)
            printf "| %s: size 2000 over size 1000 | %.1f |\n", name, time[name, 2000] / time[name, 1000]
        if ((name, 500) in time && (name, 250) in time)
            printf "| %s: size 500 over size 250 | %.1f |\n", name, time[name, 500] / time[name, 250]
    }
}
