package p

type T[K comparable] struct {
	m map[K]int
}

func (t *T[K]) Name() string { return "" }

func (t T[K]) Value(k K) int { return t.m[k] }

type Pair[K comparable, V any] struct{ k K; v V }

func (p *Pair[K, V]) Key() K { return p.k }
