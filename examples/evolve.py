#!/usr/bin/env python3
"""A small warrior evolver: why the zelkor module exists.

Each generation, every warrior of the population plays every warrior of a
benchmark folder in-process, on every core (one zelkor.tournament call in
benchmark mode); the best are kept, the others replaced by mutated copies
and crossings of the survivors. At the end the best warrior is measured
again on fresh seeds (the best of many scores is partly luck) and printed as
Redcode with that score.

    PYTHONPATH=build/python /usr/bin/python3 examples/evolve.py ../shared/warriors/fsh94nop

Options: --generations, --population, --rounds, --preset, --seed, --length,
--checks; --help lists them.
"""

import argparse
import random
import sys
import time
from pathlib import Path

import zelkor

OPCODES = ["DAT", "MOV", "ADD", "SUB", "MUL", "DIV", "MOD", "JMP", "JMZ", "JMN", "DJN",
           "SPL", "SEQ", "SNE", "SLT", "NOP"]
# Weights that make working code likelier than pure noise: copying, splitting
# and jumping are what most warriors are made of.
OPCODE_WEIGHTS = [3, 10, 5, 3, 1, 1, 1, 4, 2, 2, 4, 5, 2, 2, 1, 1]
MODIFIERS = ["A", "B", "AB", "BA", "F", "X", "I"]
MODES = ["#", "$", "@", "<", ">", "*", "{", "}"]


class Genome:
    """A warrior as a list of instructions (opcode, modifier, mode, number,
    mode, number) and the offset of its first executed instruction."""

    def __init__(self, code, start=0):
        self.code = code
        self.start = start % len(code)

    def source(self, name, comments=()):
        lines = [";redcode-94", f";name {name}", ";author evolve.py", *comments, ";assert 1",
                 f"        ORG {self.start}"]
        for op, mod, amode, a, bmode, b in self.code:
            lines.append(f"        {op}.{mod} {amode}{a}, {bmode}{b}")
        return "\n".join(lines) + "\n"


def random_number(rng, core_size):
    if rng.random() < 0.7:
        return rng.randint(-20, 20)
    return rng.randint(-(core_size // 2), core_size // 2)


def random_instruction(rng, core_size):
    return (rng.choices(OPCODES, OPCODE_WEIGHTS)[0], rng.choice(MODIFIERS), rng.choice(MODES),
            random_number(rng, core_size), rng.choice(MODES), random_number(rng, core_size))


def random_genome(rng, length, core_size):
    size = rng.randint(2, length)
    return Genome([random_instruction(rng, core_size) for _ in range(size)], rng.randrange(size))


def mutate(rng, genome, length, core_size):
    code = list(genome.code)
    start = genome.start
    for _ in range(rng.randint(1, 3)):
        k = rng.randrange(len(code))
        op, mod, amode, a, bmode, b = code[k]
        change = rng.random()
        if change < 0.15:
            op = rng.choices(OPCODES, OPCODE_WEIGHTS)[0]
        elif change < 0.3:
            mod = rng.choice(MODIFIERS)
        elif change < 0.45:
            amode, bmode = (rng.choice(MODES), bmode) if rng.random() < 0.5 else (amode, rng.choice(MODES))
        elif change < 0.75:
            if rng.random() < 0.5:
                a = a + rng.randint(-3, 3) if rng.random() < 0.7 else random_number(rng, core_size)
            else:
                b = b + rng.randint(-3, 3) if rng.random() < 0.7 else random_number(rng, core_size)
        elif change < 0.85 and len(code) < length:
            code.insert(k, random_instruction(rng, core_size))
            continue
        elif change < 0.92 and len(code) > 1:
            del code[k]
            start = min(start, len(code) - 1)
            continue
        else:
            start = rng.randrange(len(code))
        code[k] = (op, mod, amode, a, bmode, b)
    return Genome(code, start)


def crossover(rng, a, b, length):
    cut_a = rng.randint(1, len(a.code))
    cut_b = rng.randrange(len(b.code))
    code = (a.code[:cut_a] + b.code[cut_b:])[:length]
    return Genome(code, a.start if a.start < len(code) else 0)


def load_benchmark(folder, settings):
    warriors, skipped = [], 0
    for path in sorted(Path(folder).rglob("*.red")):
        try:
            warriors.append(zelkor.load(path, settings))
        except (zelkor.AssemblyError, zelkor.WarriorFileError):
            skipped += 1
    return warriors, skipped


def main():
    parser = argparse.ArgumentParser(description="Evolve a warrior against a benchmark folder.")
    parser.add_argument("benchmark", help="folder of .red files to score against")
    parser.add_argument("--generations", type=int, default=10)
    parser.add_argument("--population", type=int, default=24)
    parser.add_argument("--rounds", type=int, default=20, help="rounds per pair [20]")
    parser.add_argument("--preset", default="94nop", help=f"hill settings {zelkor.presets()}")
    parser.add_argument("--length", type=int, default=12, help="longest warrior [12]")
    parser.add_argument("--seed", type=int, default=None, help="random seed [the clock's]")
    parser.add_argument("--checks", type=int, default=4,
                        help="fresh seeds the best warrior is measured again on [4]")
    args = parser.parse_args()
    if args.generations < 1 or args.population < 4 or args.length < 1 or args.checks < 1:
        parser.error("need --generations >= 1, --population >= 4, --length >= 1 and --checks >= 1")
    if args.seed is not None and not 0 <= args.seed <= 4294967295:
        parser.error("--seed must be 0 to 4294967295")

    try:
        settings = zelkor.Settings.preset(args.preset, rounds=args.rounds)
    except ValueError as error:
        parser.error(str(error))
    args.length = min(args.length, settings.max_length)
    benchmark, skipped = load_benchmark(args.benchmark, settings)
    if not benchmark:
        parser.error(f"no warrior of {args.benchmark} assembles under --preset {args.preset}")
    seed = args.seed if args.seed is not None else zelkor.clock_seed()
    rng = random.Random(seed)
    print(f"benchmark: {len(benchmark)} warriors from {args.benchmark}"
          + (f" ({skipped} skipped)" if skipped else "")
          + f"; {args.preset}, {args.rounds} rounds; seed {seed}", file=sys.stderr)

    core_size = settings.core_size
    population = [random_genome(rng, args.length, core_size) for _ in range(args.population)]
    best = None  # (score, genome, warrior)
    keep = max(2, args.population // 4)
    for generation in range(1, args.generations + 1):
        started = time.perf_counter()
        warriors, genomes = [], []
        for k, genome in enumerate(population):
            try:
                warriors.append(zelkor.assemble(genome.source(f"g{generation}w{k}"), settings))
                genomes.append(genome)
            except zelkor.AssemblyError:
                pass  # a mutation the assembler refuses simply dies
        # One call plays the whole generation against the benchmark on every core.
        t = zelkor.tournament(warriors, settings, against=benchmark, seed=rng.getrandbits(32))
        ranked = [s for s in t.standings if s.warrior < len(warriors)]
        ranked.sort(key=lambda s: -s.score)
        if best is None or ranked[0].score > best[0]:
            best = (ranked[0].score, genomes[ranked[0].warrior], warriors[ranked[0].warrior])
        mean = sum(s.score for s in ranked) / len(ranked)
        print(f"generation {generation:3}: best {ranked[0].score:6.1f}  mean {mean:6.1f}  "
              f"({len(t.pairs)} battles, {time.perf_counter() - started:.1f} s)",
              file=sys.stderr)

        parents = [genomes[s.warrior] for s in ranked[:keep]]
        population = list(parents)
        while len(population) < args.population:
            if rng.random() < 0.3:
                child = crossover(rng, rng.choice(parents), rng.choice(parents), args.length)
            else:
                child = mutate(rng, rng.choice(parents), args.length, core_size)
            population.append(child)

    # The best score of many is partly luck: the warrior as printed plays the
    # benchmark again on seeds no generation used, and that is its score.
    chosen_score, genome, _ = best
    name = f"Evolved (seed {seed})"
    final = zelkor.assemble(genome.source(name), settings)
    checks = [rng.getrandbits(32) for _ in range(args.checks)]
    scores = [zelkor.tournament([final], settings, against=benchmark, seed=check).standings[0].score
              for check in checks]
    score = sum(scores) / len(scores)
    print(f"best: {score:.1f} measured again on seeds {', '.join(map(str, checks))} "
          f"({chosen_score:.1f} when chosen)", file=sys.stderr)
    # The warrior measured is the one printed without its score line.
    sys.stdout.write(genome.source(name, [
        f";score {score:.1f} against {len(benchmark)} warriors of {args.benchmark}, "
        f"{args.rounds} rounds ({args.preset}), measured again on {len(checks)} fresh seeds "
        f"({chosen_score:.1f} when chosen)"]))


if __name__ == "__main__":
    main()
