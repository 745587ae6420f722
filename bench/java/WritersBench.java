// SPDX-License-Identifier: MIT
//
// WritersBench.java - Java's ConcurrentSkipListSet<Long> on the workloads of
// bench/writers_bench.cpp, with its plan and its output: keys from [0, 2N),
// N of them present to begin with; 90/5/5, 80/10/10 and 50/50
// (lookups/inserts/erases) on 1, 2, 4, 8 and 12 threads, and 1w7r (one
// writer doing 50/50 beside seven readers looking up, their rates apart);
// every cell measured once a round in shuffled order, the median over the
// rounds, one JSON line per cell as writers_bench writes them.  The keys are
// boxed once, before the clock starts, so that the set holds and is probed
// with the same Long objects throughout, as the skip lists hold pointers into
// one array of keys: no operation allocates a box.  Before the rounds every
// cell runs once unmeasured, so that the JIT has compiled what the rounds run.
//
//   javac -d DIR WritersBench.java && java -Xmx8g -cp DIR WritersBench
//       [--seconds 1] [--rounds 5] [--sizes 1e6,1e7] [--threads 1,2,4,8,12]
//       [--workloads 90/5/5,1w7r] [--warmup 0.5] [--seed N] [--out FILE]

import java.io.FileWriter;
import java.io.IOException;
import java.io.PrintWriter;
import java.lang.management.ManagementFactory;
import java.time.Instant;
import java.time.temporal.ChronoUnit;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Locale;
import java.util.concurrent.ConcurrentSkipListSet;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicBoolean;

public final class WritersBench {
    private static final String CONTENDER = "java_cslset";
    private static final int ONE_WRITER_THREADS = 8;

    private record Workload(String name, int lookups, int inserts, boolean oneWriter) {}

    private static final Workload[] WORKLOADS = {
        new Workload("90/5/5", 90, 5, false),
        new Workload("80/10/10", 80, 10, false),
        new Workload("50/50", 0, 50, false),
        new Workload("1w7r", 100, 0, true),
    };

    // bench/harness.h's generator: splitmix64, so the same seed draws the
    // same numbers in both harnesses.
    private static long mix64(long z) {
        z = (z ^ (z >>> 30)) * 0xbf58476d1ce4e5b9L;
        z = (z ^ (z >>> 27)) * 0x94d049bb133111ebL;
        return z ^ (z >>> 31);
    }

    private static final class Rng {
        long state;
        Rng(long seed) { state = seed; }
        long next() { return mix64(state += 0x9e3779b97f4a7c15L); }
    }

    private static final class Cell {
        final Workload workload;
        final int threads;
        final List<Double> ops = new ArrayList<>();
        final List<Double> readerOps = new ArrayList<>();
        final List<Double> writerOps = new ArrayList<>();
        Cell(Workload workload, int threads) { this.workload = workload; this.threads = threads; }
    }

    private static final class Result {
        double ops;
        double readerOps;
        double writerOps;
    }

    // Runs w on `threads` threads for `seconds`; in 1w7r thread 0 is the
    // writer.  Checks, as writers_bench does, that the inserts and erases that
    // succeeded account for the change of the set's size and that about half
    // of the lookups hit (counting them also keeps the JIT from dropping a
    // lookup whose answer would go unused).
    private static Result runCell(ConcurrentSkipListSet<Long> set, Long[] keys, Workload w, int threads,
                                  double seconds, long seed) throws InterruptedException {
        final long sizeBefore = set.size();
        final CountDownLatch ready = new CountDownLatch(threads);
        final CountDownLatch go = new CountDownLatch(1);
        final AtomicBoolean stop = new AtomicBoolean(false);
        final long[] done = new long[threads];
        final long[] net = new long[threads];
        final long[] lookups = new long[threads];
        final long[] found = new long[threads];
        final Thread[] pool = new Thread[threads];
        for (int t = 0; t < threads; ++t) {
            final int id = t;
            pool[t] = new Thread(() -> {
                final Rng rng = new Rng(mix64(seed + id * 7919L));
                final long range = keys.length;
                final boolean writer = w.oneWriter() && id == 0;
                final int look = writer ? 0 : w.lookups();
                final int ins = writer ? 50 : w.inserts();
                long ops = 0;
                long change = 0;
                long looked = 0;
                long hits = 0;
                ready.countDown();
                try {
                    go.await();
                } catch (InterruptedException e) {
                    return;
                }
                while (!stop.get()) {
                    for (int i = 0; i < 32; ++i) {
                        final long r = rng.next();
                        final Long k = keys[(int) Long.remainderUnsigned(r & 0xffffffffL, range)];
                        final int op = (int) Long.remainderUnsigned(r >>> 32, 100);
                        if (op < look) {
                            ++looked;
                            hits += set.contains(k) ? 1 : 0;
                        } else if (op < look + ins) {
                            change += set.add(k) ? 1 : 0;
                        } else {
                            change -= set.remove(k) ? 1 : 0;
                        }
                    }
                    ops += 32;
                }
                done[id] = ops;
                net[id] = change;
                lookups[id] = looked;
                found[id] = hits;
            });
            pool[t].start();
        }
        ready.await();
        final long t0 = System.nanoTime();
        go.countDown();
        Thread.sleep((long) (seconds * 1000));
        stop.set(true);
        for (Thread t : pool) {
            t.join();
        }
        final double elapsed = (System.nanoTime() - t0) / 1e9;
        final Result res = new Result();
        long change = 0;
        long looked = 0;
        long hits = 0;
        for (int t = 0; t < threads; ++t) {
            change += net[t];
            looked += lookups[t];
            hits += found[t];
            final double rate = done[t] / elapsed;
            res.ops += rate;
            if (w.oneWriter()) {
                if (t == 0) {
                    res.writerOps += rate;
                } else {
                    res.readerOps += rate;
                }
            }
        }
        // About half of [0, 2N) is in the set all along.
        if (looked >= 10000 && (hits < looked / 4 || hits > looked - looked / 4)) {
            throw new IllegalStateException(w.name() + ": " + hits + " of " + looked + " lookups hit");
        }
        if (set.size() - sizeBefore != change) {
            throw new IllegalStateException(w.name() + ": size moved by " + (set.size() - sizeBefore)
                                            + " but the calls inserted " + change + " net");
        }
        return res;
    }

    private static double median(List<Double> values) {
        if (values.isEmpty()) {
            return 0;
        }
        final double[] v = values.stream().mapToDouble(Double::doubleValue).sorted().toArray();
        final int h = v.length / 2;
        return v.length % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
    }

    private static String list(List<Double> v) {
        final StringBuilder s = new StringBuilder("[");
        for (int i = 0; i < v.size(); ++i) {
            s.append(i == 0 ? "" : ",").append(String.format(Locale.ROOT, "%.4f", v.get(i) / 1e6));
        }
        return s.append(']').toString();
    }

    private static String json(Cell c, long n) {
        final StringBuilder s = new StringBuilder(String.format(Locale.ROOT,
            "{\"contender\": \"%s\", \"workload\": \"%s\", \"n\": %d, \"threads\": %d, \"mops\": %.4f, ",
            CONTENDER, c.workload.name(), n, c.threads, median(c.ops) / 1e6));
        if (c.workload.oneWriter()) {
            s.append(String.format(Locale.ROOT, "\"reader_mops\": %.4f, \"writer_mops\": %.4f, ",
                                   median(c.readerOps) / 1e6, median(c.writerOps) / 1e6));
            s.append("\"reader_rounds\": ").append(list(c.readerOps)).append(", \"writer_rounds\": ")
                .append(list(c.writerOps)).append(", ");
        }
        return s.append("\"rounds\": ").append(list(c.ops)).append('}').toString();
    }

    private static void usage() {
        System.err.println("usage: WritersBench [--seconds S] [--rounds R] [--sizes 1e6,1e7] "
                           + "[--threads 1,2,4,8,12] [--workloads A,B] [--warmup S] [--seed N] [--out FILE]");
        System.exit(1);
    }

    public static void main(String[] args) throws Exception {
        double seconds = 1.0;
        double warmup = 0.5;
        int rounds = 5;
        long[] sizes = {1000000, 10000000};
        int[] threads = {1, 2, 4, 8, 12};
        List<String> workloads = null;
        long seed = 0x5eed;
        String out = null;
        for (int i = 0; i < args.length; ++i) {
            if (i + 1 >= args.length) {
                usage();
            }
            final String v = args[++i];
            switch (args[i - 1]) {
                case "--seconds" -> seconds = Double.parseDouble(v);
                case "--warmup" -> warmup = Double.parseDouble(v);
                case "--rounds" -> rounds = Integer.parseInt(v);
                case "--sizes" -> sizes = Arrays.stream(v.split(",")).mapToLong(s -> (long) Double.parseDouble(s)).toArray();
                case "--threads" -> threads = Arrays.stream(v.split(",")).mapToInt(Integer::parseInt).toArray();
                case "--workloads" -> workloads = Arrays.asList(v.split(","));
                case "--seed" -> seed = Long.decode(v);
                case "--out" -> out = v;
                default -> usage();
            }
        }
        if (seconds <= 0 || rounds <= 0 || sizes.length == 0 || threads.length == 0) {
            usage();
        }
        System.out.printf(Locale.ROOT, "WritersBench (%s, Java %s): keys from [0, 2N), N of them present; "
                          + "%d rounds x %.2f s per cell, median; %d CPUs%n", CONTENDER,
                          System.getProperty("java.version"), rounds, seconds,
                          Runtime.getRuntime().availableProcessors());
        // The load average over the last minute: what else the machine ran.
        final double loadBefore = ManagementFactory.getOperatingSystemMXBean().getSystemLoadAverage();
        final List<String> lines = new ArrayList<>();
        for (long n : sizes) {
            final Long[] keys = new Long[(int) (2 * n)];
            for (int k = 0; k < keys.length; ++k) {
                keys[k] = (long) k;
            }
            // The prefill: a shuffled [0, 2N), its first N, in that order.
            final int[] order = new int[keys.length];
            for (int k = 0; k < order.length; ++k) {
                order[k] = k;
            }
            final Rng shuffle = new Rng(seed ^ n);
            for (int k = order.length; k > 1; --k) {
                final int j = (int) Long.remainderUnsigned(shuffle.next(), k);
                final int tmp = order[k - 1];
                order[k - 1] = order[j];
                order[j] = tmp;
            }
            final ConcurrentSkipListSet<Long> set = new ConcurrentSkipListSet<>();
            for (int k = 0; k < n; ++k) {
                set.add(keys[order[k]]);
            }
            final List<Cell> cells = new ArrayList<>();
            for (Workload w : WORKLOADS) {
                if (workloads != null && !workloads.contains(w.name())) {
                    continue;
                }
                if (w.oneWriter()) {
                    cells.add(new Cell(w, ONE_WRITER_THREADS));
                } else {
                    for (int t : threads) {
                        cells.add(new Cell(w, t));
                    }
                }
            }
            for (Cell c : cells) {
                runCell(set, keys, c.workload, c.threads, warmup, mix64(seed - 1));
            }
            System.err.printf("N = %d: warmed up%n", n);
            final int[] idx = new int[cells.size()];
            for (int i = 0; i < idx.length; ++i) {
                idx[i] = i;
            }
            final Rng rng = new Rng(mix64(seed + n));
            for (int round = 0; round < rounds; ++round) {
                for (int i = idx.length; i > 1; --i) {
                    final int j = (int) Long.remainderUnsigned(rng.next(), i);
                    final int tmp = idx[i - 1];
                    idx[i - 1] = idx[j];
                    idx[j] = tmp;
                }
                for (int i : idx) {
                    final Cell c = cells.get(i);
                    final Result r = runCell(set, keys, c.workload, c.threads, seconds,
                                             mix64(seed ^ ((long) i << 16) ^ round));
                    c.ops.add(r.ops);
                    c.readerOps.add(r.readerOps);
                    c.writerOps.add(r.writerOps);
                }
                System.err.printf("N = %d: round %d/%d done%n", n, round + 1, rounds);
            }
            System.out.printf(Locale.ROOT, "%nN = %d, M operations per second (all threads), median of %d rounds%n",
                              n, rounds);
            System.out.printf("%-18s %-9s %7s %10s %10s %10s%n", "contender", "workload", "threads", "total",
                              "readers", "writer");
            for (Cell c : cells) {
                if (c.workload.oneWriter()) {
                    System.out.printf(Locale.ROOT, "%-18s %-9s %7d %10.3f %10.3f %10.3f%n", CONTENDER,
                                      c.workload.name(), c.threads, median(c.ops) / 1e6,
                                      median(c.readerOps) / 1e6, median(c.writerOps) / 1e6);
                } else {
                    System.out.printf(Locale.ROOT, "%-18s %-9s %7d %10.3f%n", CONTENDER, c.workload.name(),
                                      c.threads, median(c.ops) / 1e6);
                }
                lines.add(json(c, n));
            }
        }
        if (out != null) {
            try (PrintWriter w = new PrintWriter(new FileWriter(out))) {
                w.println("{\"bench\": \"WritersBench\",");
                w.printf(Locale.ROOT, "\"context\": {\"date\": \"%s\", \"java\": \"%s\", \"seconds\": %.3f, "
                         + "\"rounds\": %d, \"warmup\": %.3f, \"load_before\": %.2f, \"load_after\": %.2f},%n",
                         Instant.now().truncatedTo(ChronoUnit.SECONDS), System.getProperty("java.version"),
                         seconds, rounds, warmup, loadBefore,
                         ManagementFactory.getOperatingSystemMXBean().getSystemLoadAverage());
                w.println("\"cells\": [");
                for (int i = 0; i < lines.size(); ++i) {
                    w.println(lines.get(i) + (i + 1 < lines.size() ? "," : ""));
                }
                w.println("]}");
            } catch (IOException e) {
                System.err.println("WritersBench: cannot write " + out + ": " + e.getMessage());
                System.exit(1);
            }
        }
    }
}
