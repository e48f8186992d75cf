package p

type Buffer struct{ b []byte }

func (b *Buffer) Write(p []byte) (int, error) { return 0, nil }

func (Buffer) Len() int { return 0 }

func (b Buffer) Cap() int { return 0 }
